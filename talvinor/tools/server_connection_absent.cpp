// The server check of a tool built without PostgreSQL: nothing to connect
// with, so nothing is checked beyond what the URI's text shows.
#include "server_connection_check.h"

namespace talvinor {

bool ChecksServerConnections() noexcept { return false; }

std::optional<std::string> RefusedServerUri(const std::string&) { return std::nullopt; }

std::vector<TFinding> CheckServerConnection(const std::string& head, const std::string&,
                                            const std::vector<std::string_view>&) {
  return {{TVerdict::kWarning, head + "the connection is not checked: this tool is built without PostgreSQL"}};
}

}  // namespace talvinor
