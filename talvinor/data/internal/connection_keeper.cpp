#include "data/internal/connection_keeper.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <vector>

#include "data/internal/kept_state.h"
#include "data/internal/server_engine.h"

namespace talvinor {
namespace {

// A process keeps the connections of this many database files at most: the
// oldest goes when another comes, so that requests naming ever other files
// (an alias per request) leave memory flat.
constexpr std::size_t kMostKept = 8;

// A kept connection and what is kept beside it, in one block: whoever still
// holds the connection holds its state too.
struct TKeptConnection {
  TKeptConnection(const std::string& path, const TEngineContext& context, const std::optional<TFileStatus>& known)
      : connection(path, context, known) {}
  TConnection connection;
  // After the connection: goes before it closes.
  TKeptState state;
};

struct TKept {
  std::string path;
  // The connection of a TKeptConnection, sharing its ownership.
  std::shared_ptr<TConnection> connection;
  TKeptState* state = nullptr;
  // The file as the look before the connection first read it showed it.
  TFileStatus status;
  TSnapshotMark mark;
  // The connection reads a snapshot begun for the request being served.
  bool in_request = false;
  // False for a connection that serves only the current request.
  bool keep = true;
};

// The source of a process that keeps its connections (connection_keeper.h).
class TConnectionKeeper final : public TConnectionSource {
 public:
  TSessionConnection Connect(const std::string& path, const TEngineContext& context,
                             const std::optional<TFileStatus>& known) override;
  // Ends the snapshots of the request just answered (EndRequestSnapshots).
  void EndRequest() noexcept;

 private:
  std::vector<TKept> kept_;
};

// Made when keeping begins: a process that serves one request neither makes
// nor destroys it.
TConnectionKeeper* keeper = nullptr;

// The kept connection of path, made ready for the current request; false
// when it cannot serve it (it is then dropped). The path is looked at once,
// and only the file the connection has open, as it was when the connection
// first read it, passes: another file there (a FIFO, a device, a file
// renamed over it) or the same file written since (its size or either time
// moved) goes to a new connection, whose checks refuse what they refuse
// without opening it. The engine's own marks cannot be trusted for a file
// written in place: two databases made alike carry the same header, and the
// engine would keep the old file's pages in its cache. The header is read
// through the connection's own handle of the file, which the look has just
// shown to be the one at the path.
bool Reuse(TKept& entry, const TEngineContext& context, const std::optional<TFileStatus>& known) {
  const std::optional<TFileStatus> now = known ? known : LookAtPath(entry.path);
  if (!now || *now != entry.status) return false;
  entry.connection->CheckOpenFile(context);
  const std::optional<TSnapshotMark> mark = entry.connection->BeginSnapshot();
  if (!mark) return false;
  entry.in_request = true;
  // Another schema or other rows: the engine would follow the rows, but a
  // new connection is sure to show what a new process would.
  return *mark == entry.mark;
}

}  // namespace

TSessionConnection TConnectionKeeper::Connect(const std::string& path, const TEngineContext& context,
                                              const std::optional<TFileStatus>& known) {
  std::vector<TKept>& kept = kept_;
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const TKept& entry) { return entry.path == path; });
  if (found != kept.end()) {
    if (found->in_request) return {found->connection, found->state, nullptr};
    bool reused = false;
    try {
      reused = Reuse(*found, context, known);
    } catch (...) {
      // The file's checks fail as a new connection's would: the kept one
      // goes first.
      if (found->in_request) found->connection->EndSnapshot();
      kept.erase(found);
      throw;
    }
    if (reused) return {found->connection, found->state, nullptr};
    if (found->in_request) found->connection->EndSnapshot();
    kept.erase(found);
  }
  const auto made = std::make_shared<TKeptConnection>(path, context, known);
  const std::shared_ptr<TConnection> connection(made, &made->connection);
  TKept entry{path, connection, &made->state, {}, {}, true, false};
  // The file that the engine opened is the one the checks looked at, unwritten
  // in between, when the path shows it alike both before and after. Times
  // that recent may yet stay as they are through a write (ChangedRecently):
  // such a file is read afresh by the next request, as a new process would.
  const std::optional<TFileStatus> after = LookAtPath(path);
  const std::optional<TSnapshotMark> mark = connection->Mark();
  const std::optional<TFileStatus>& before = connection->FileStatus();
  if (before && after && *after == *before && after->regular && mark && !ChangedRecently(*after, FileClockNow())) {
    entry.status = *after;
    entry.mark = *mark;
    entry.keep = true;
  }
  if (kept.size() >= kMostKept) {
    const auto oldest = std::find_if(kept.begin(), kept.end(), [](const TKept& old) { return !old.in_request; });
    if (oldest != kept.end()) kept.erase(oldest);
  }
  kept.push_back(std::move(entry));
  return {connection, &made->state, nullptr};
}

void TConnectionKeeper::EndRequest() noexcept {
  std::vector<TKept>& kept = kept_;
  for (auto entry = kept.begin(); entry != kept.end();) {
    bool keep = true;
    if (entry->in_request) {
      entry->in_request = false;
      keep = entry->keep && entry->connection.use_count() == 1 && entry->connection->EndSnapshot();
    }
    entry = keep ? entry + 1 : kept.erase(entry);
  }
}

void KeepConnectionsBetweenRequests() noexcept {
  if (keeper != nullptr) return;
  if (TServerEngine* engine = InstalledServerEngine()) engine->KeepBetweenRequests();
  keeper = new (std::nothrow) TConnectionKeeper();
  if (keeper != nullptr) InstallConnectionSource(*keeper);
}

void EndRequestSnapshots() noexcept {
  if (keeper != nullptr) keeper->EndRequest();
  if (TServerEngine* engine = InstalledServerEngine()) engine->EndRequest();
}

void CloseKeptConnections() noexcept {
  if (TServerEngine* engine = InstalledServerEngine()) engine->CloseKept();
  InstallConnectionSource(NewConnections());
  delete keeper;
  keeper = nullptr;
}

}  // namespace talvinor
