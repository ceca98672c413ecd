#include "data/internal/connection_keeper.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <vector>

namespace talvinor {
namespace {

// A process keeps the connections of this many database files at most: the
// oldest goes when another comes, so that requests naming ever other files
// (an alias per request) leave memory flat.
constexpr std::size_t kMostKept = 8;

struct TKept {
  std::string path;
  std::shared_ptr<TConnection> connection;
  TFileIdentity identity;
  TSnapshotMark mark;
  // The connection reads a snapshot begun for the request being served.
  bool in_request = false;
  // False for a connection that serves only the current request.
  bool keep = true;
};

// Made when keeping begins: a process that serves one request neither makes
// nor destroys it.
std::vector<TKept>* kept_connections = nullptr;

// The kept connection of path, made ready for the current request; false
// when it cannot serve it (it is then dropped). The path is looked at once,
// and only the file the connection has open passes: anything else there (a
// FIFO, a device, another file) goes to a new connection, whose checks
// refuse what they refuse without opening it. The header is read through
// the connection's own handle of the file, which the look has just shown
// to be the one at the path.
bool Reuse(TKept& entry, const TEngineContext& context, const std::optional<TFileStatus>& known) {
  const std::optional<TFileStatus> now = known ? known : LookAtPath(entry.path);
  if (!now || !now->regular || now->identity != entry.identity) return false;
  entry.connection->CheckOpenFile(context);
  const std::optional<TSnapshotMark> mark = entry.connection->BeginSnapshot();
  if (!mark) return false;
  entry.in_request = true;
  // Another schema or other rows: the engine would follow the rows, but a
  // new connection is sure to show what a new process would.
  return *mark == entry.mark;
}

}  // namespace

void KeepConnectionsBetweenRequests() noexcept {
  if (kept_connections == nullptr) kept_connections = new (std::nothrow) std::vector<TKept>();
}

bool KeepsConnections() noexcept { return kept_connections != nullptr; }

std::shared_ptr<TConnection> KeptConnection(const std::string& path, const TEngineContext& context,
                                            const std::optional<TFileStatus>& known) {
  std::vector<TKept>& kept = *kept_connections;
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const TKept& entry) { return entry.path == path; });
  if (found != kept.end()) {
    if (found->in_request) return found->connection;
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
    if (reused) return found->connection;
    if (found->in_request) found->connection->EndSnapshot();
    kept.erase(found);
  }
  auto connection = std::make_shared<TConnection>(path, context, known);
  connection->KeepSchemasAndStatements();
  TKept entry{path, connection, {}, {}, true, false};
  // The file that the engine opened is the one the checks looked at when the
  // path named it both before and after.
  const std::optional<TFileStatus> after = LookAtPath(path);
  const std::optional<TSnapshotMark> mark = connection->Mark();
  if (connection->Identity() && after && after->identity == *connection->Identity() && mark) {
    entry.identity = after->identity;
    entry.mark = *mark;
    entry.keep = true;
  }
  if (kept.size() >= kMostKept) {
    const auto oldest = std::find_if(kept.begin(), kept.end(), [](const TKept& old) { return !old.in_request; });
    if (oldest != kept.end()) kept.erase(oldest);
  }
  kept.push_back(std::move(entry));
  return connection;
}

void EndRequestSnapshots() noexcept {
  if (kept_connections == nullptr) return;
  std::vector<TKept>& kept = *kept_connections;
  for (auto entry = kept.begin(); entry != kept.end();) {
    bool keep = true;
    if (entry->in_request) {
      entry->in_request = false;
      keep = entry->keep && entry->connection.use_count() == 1 && entry->connection->EndSnapshot();
    }
    entry = keep ? entry + 1 : kept.erase(entry);
  }
}

void CloseKeptConnections() noexcept {
  delete kept_connections;
  kept_connections = nullptr;
}

}  // namespace talvinor
