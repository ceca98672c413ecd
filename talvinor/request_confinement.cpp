#include "request_confinement.h"

#include <unistd.h>  // environ

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "c_library_files.h"
#include "data/alias.h"
#include "data/format_settings.h"
#include "data/server_database.h"
#include "process_confinement.h"

namespace talvinor {
namespace {

// The database folders of the confinement in force (see the header).
std::vector<std::string>& DatabaseFolders() {
  static std::vector<std::string> folders;
  return folders;
}

// Confines the process and keeps the database folders when the kernel
// applied file access rules.
void ConfineWith(const confinement::TAllowance& allowance) {
  // Copied before: nothing is left to fail once the process is confined.
  std::vector<std::string> folders = allowance.FilesReadableBeneath;
  if (confinement::Confine(allowance).FileAccessAbi > 0) DatabaseFolders().swap(folders);
}

// The folder of a file path; "." for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// What the databases of the aliases a process uses take: the folders of
// those kept in files, and what reaching those kept by a server takes
// (nothing when none is, or the program has no engine for them).
struct TDatabasesReach {
  std::vector<std::string> folders;
  std::optional<TServerReach> server;
};

// Adds the database alias_value names to reach.
void AddDatabase(TDatabasesReach& reach, const std::string& alias_value) {
  // A connection URI is no path: its "folder" would be the scheme.
  if (!NamesServerDatabase(alias_value)) {
    reach.folders.push_back(FolderOf(alias_value));
    return;
  }
  std::optional<TServerReach> server = ServerDatabaseReach(alias_value);
  if (!server) return;
  if (!reach.server) {
    reach.server = std::move(server);
    return;
  }
  for (std::string& folder : server->socket_folders) reach.server->socket_folders.push_back(std::move(folder));
  for (const std::uint16_t port : server->tcp_ports) reach.server->tcp_ports.push_back(port);
  for (std::string& file : server->readable_files) reach.server->readable_files.push_back(std::move(file));
}

// The databases of the program's aliases (kProgramAliases), and for many
// requests those of every non-empty TALVINOR_ALIAS_<NAME> of the process
// environment as it is now.
TDatabasesReach DatabasesToReach(bool many_requests) {
  TDatabasesReach reach;
  // The files of a database's folder, not the database file: a rule for a
  // file holds the file it found, so a database renamed over it between now
  // and the engine's open (a copy put in place whole), or a journal or WAL
  // that the engine finds there later, could not be read. The folder cannot
  // be listed, and nothing in it written.
  for (const std::string_view alias : kProgramAliases) {
    if (const std::optional<std::string> database = ResolveAlias(alias)) AddDatabase(reach, *database);
  }
  if (many_requests) {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      const std::size_t equals = text.find('=');
      if (!text.starts_with(kAliasVariablePrefix) || equals == std::string_view::npos || equals + 1 == text.size())
        continue;
      AddDatabase(reach, std::string(text.substr(equals + 1)));
    }
  }
  if (reach.server) {
    std::vector<std::uint16_t>& ports = reach.server->tcp_ports;
    std::sort(ports.begin(), ports.end());
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  }
  return reach;
}

// The allowance of reach: its folders' files readable, and the connections
// to its servers: their ports, their socket folders (where the kernel's
// rules govern connecting to socket files; no read rule is needed to
// connect to one) and the files their connections read.
void AllowDatabases(confinement::TAllowance& allowance, TDatabasesReach reach) {
  allowance.FilesReadableBeneath = std::move(reach.folders);
  if (!reach.server) return;
  confinement::TServerConnections& connections = allowance.ServerConnections.emplace();
  connections.TcpPorts = std::move(reach.server->tcp_ports);
  connections.SocketFolders = std::move(reach.server->socket_folders);
  connections.ReadableFiles = std::move(reach.server->readable_files);
}

// The C library's time zone data, and its locale data when with_locales.
confinement::TAllowance CLibraryAllowance(bool with_locales) {
  confinement::TAllowance allowance;
  allowance.Readable = confinement::TimeZoneFiles();
  if (!with_locales) return allowance;
  for (std::string& path : confinement::LocaleFiles()) allowance.Readable.push_back(std::move(path));
  return allowance;
}

// What accepting and closing FastCGI connections takes: the process waits
// for a connection in its epoll set (made before it is confined; the
// listening socket is put in it anew before each wait), the
// library waits on a new connection's first bytes and shuts a connection
// down before it closes it when the request left something unread; the read
// deadline's timer (made before the process is confined) is armed, read and
// at the end deleted, and a connection not read in time is shut for reading.
constexpr const char* kListeningCalls[] = {
    "accept",     "accept4",    "select",      "pselect6",  "shutdown",      "getpeername",   "getsockname",
    "getsockopt", "setsockopt", "epoll_pwait", "epoll_ctl", "timer_settime", "timer_gettime", "timer_delete"};

}  // namespace

const std::vector<std::string>& ConfinedDatabaseFolders() noexcept { return DatabaseFolders(); }

std::vector<std::string> DatabaseFoldersToAllow(bool many_requests) {
  return std::move(DatabasesToReach(many_requests).folders);
}

std::optional<TServerReach> ServerReachToAllow(bool many_requests) {
  return std::move(DatabasesToReach(many_requests).server);
}

void ConfineToRequest() {
  // A CGI process keeps the environment it started with: when it names no
  // locale but C, the formats read no locale data, and the process gets no
  // rule for it (each path costs an open and a rule, some 4 us).
  confinement::TAllowance allowance = CLibraryAllowance(FormatsReadLocaleData());
  AllowDatabases(allowance, DatabasesToReach(false));
  ConfineWith(allowance);
}

void ConfineToRequests() {
  // A later request may bring locale variables of its own.
  confinement::TAllowance allowance = CLibraryAllowance(true);
  AllowDatabases(allowance, DatabasesToReach(true));
  for (const char* call : kListeningCalls) allowance.ExtraCalls.emplace_back(call);
  ConfineWith(allowance);
}

}  // namespace talvinor
