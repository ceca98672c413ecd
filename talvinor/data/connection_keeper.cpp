#include "data/connection_keeper.h"

#include <sys/stat.h>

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

std::optional<TFileIdentity> PathIdentity(const std::string& path) noexcept {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return TFileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// The kept connection of path, made ready for the current request; false
// when it cannot serve it (it is then dropped).
bool Reuse(TKept& entry, const TEngineContext& context) {
  const std::optional<TFileIdentity> now = CheckDatabaseFile(entry.path, context);
  if (!now || *now != entry.identity) return false;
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

std::shared_ptr<TConnection> KeptConnection(const std::string& path, const TEngineContext& context) {
  std::vector<TKept>& kept = *kept_connections;
  const auto found = std::find_if(kept.begin(), kept.end(), [&](const TKept& entry) { return entry.path == path; });
  if (found != kept.end()) {
    if (found->in_request) return found->connection;
    bool reused = false;
    try {
      reused = Reuse(*found, context);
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
  auto connection = std::make_shared<TConnection>(path, context);
  connection->KeepSchemasAndStatements();
  TKept entry{path, connection, {}, {}, true, false};
  // The file that the engine opened is the one the checks looked at when the
  // path named it both before and after.
  const std::optional<TFileIdentity> after = PathIdentity(path);
  const std::optional<TSnapshotMark> mark = connection->Mark();
  if (connection->Identity() && after && *after == *connection->Identity() && mark) {
    entry.identity = *after;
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
