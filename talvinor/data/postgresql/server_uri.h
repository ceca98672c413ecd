#pragma once
// What a connection URI (an alias's postgresql://... value) asks of libpq,
// read once per process before it confines itself.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/internal/engine_error.h"
#include "data/server_database.h"

struct pg_conn;

namespace talvinor {

// The libpq parameters of one URI, ready for a connection, and what
// reaching its servers needs.
struct TServerAddress {
  // Parallel lists of keywords and values: what the URI gives, and the
  // values that keep libpq from looking anything up after confinement.
  std::vector<std::string> keywords;
  std::vector<std::string> values;
  TServerReach reach;
};

// How long a connection may take when the URI names no connect_timeout (per host).
inline constexpr int kDefaultConnectSeconds = 10;

// Reads uri with libpq's own parser and completes it: a user is required
// (without one libpq would ask the system's user database who runs the
// process); gssencmode=disable and sslmode=prefer unless given; the
// password file and the client certificate files are given explicit
// places that do not exist unless the URI names them (libpq would
// otherwise look in the home folder, found through the user database);
// connect_timeout set when missing; every host given by name resolved
// now and pinned with hostaddr, so that no reconnection resolves names. A
// service (service=) is read only from the file the operator names in
// PGSERVICEFILE. Throws EDBEngineError with context, its text saying why,
// never showing a password.
TServerAddress ReadServerUri(std::string_view uri, const TEngineContext& context);

// Connects to the address's servers with its parameters, as libpq's
// PQconnectdbParams does, and returns the connection, good or failed, for
// the caller to own and to ask its status; null only when libpq has no
// memory for it.
pg_conn* ConnectToServers(const TServerAddress& address);

}  // namespace talvinor
