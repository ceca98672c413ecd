#pragma once
// Databases kept by a server: an alias whose value is a connection URI
// (postgresql://... or postgres://...) rather than a file's path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvinor {

// True when value, an alias's, names a database on a server: it begins with
// "postgresql://" or "postgres://". Every other value is a file's path.
bool NamesServerDatabase(std::string_view value) noexcept;

// value with every password it holds replaced by "****": the password of
// the user information (postgresql://user:secret@host) and the value of
// every password parameter (?password=secret). Every text that shows a URI
// (a page, a log line, the check tool's output) shows it so.
std::string MaskedUri(std::string_view value);

// What a process must be able to reach to read the database a URI names.
struct TServerReach {
  // The folders of the server's Unix sockets (a host given as a folder).
  std::vector<std::string> socket_folders;
  // The TCP ports of the hosts given by address (or by a name resolved
  // before the process confined itself), each once.
  std::vector<std::uint16_t> tcp_ports;
  // The files a connection reads: a service file, a password file or
  // certificates that the URI or the operator names.
  std::vector<std::string> readable_files;
};

// What reading the database of value (NamesServerDatabase) needs; nullopt
// when this program is built without an engine for server databases, or
// when the engine cannot make sense of value (a request that uses it then
// gets the failure page that says why). Throws only std::bad_alloc.
std::optional<TServerReach> ServerDatabaseReach(std::string_view value);

}  // namespace talvinor
