#pragma once
// The check of a database on a server that only a connection can make:
// whether the URI parses, whether the server answers, the tables the pages
// read, and whether the role is read-only. Built on libpq when the tool is
// built with PostgreSQL, and otherwise a check that says it cannot be made.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installation_check.h"

namespace talvinor {

// True when this tool was built with libpq and can connect to servers.
bool ChecksServerConnections() noexcept;

// Why libpq's own parser refuses uri, with every password of uri masked;
// nothing when it accepts uri (or when the tool has no libpq to ask).
std::optional<std::string> RefusedServerUri(const std::string& uri);

// Connects to uri with the parameters the program's connection adds to it,
// then gives one finding per check, each line beginning with head: the
// connection (ok, or the reason libpq gives), each of tables (as the module
// names them) found and readable by the URI's user, and whether the user's
// transactions are read-only by default. Stops after a failed connection.
// No finding holds a password of uri.
std::vector<TFinding> CheckServerConnection(const std::string& head, const std::string& uri,
                                            const std::vector<std::string_view>& tables);

}  // namespace talvinor
