#pragma once
// Connections kept open between the requests of a process that serves many
// (FastCGI): the engine's parsed schema and the file's pages then outlive a
// request, while each request still reads its own snapshot of the file.
#include <memory>
#include <optional>
#include <string>

#include "data/internal/connection.h"

namespace talvinor {

// From now on, sessions of this process take their connections from the
// keeper (KeptConnection). A process that serves one request never calls it.
// Out of memory, nothing is kept.
void KeepConnectionsBetweenRequests() noexcept;

// True once KeepConnectionsBetweenRequests has been called.
bool KeepsConnections() noexcept;

// The connection to the database file at path for the request being served.
// The first use in a request looks at the path (or takes known, a look the
// caller took just now): anything but a regular file fails as it does for a
// new connection ("The database is not a regular file"). The kept
// connection is reused only when the path still names the file it has open
// (same device and inode: a file renamed over it is opened anew), that
// file's header is not in WAL mode (read through the connection's own
// handle, TConnection::CheckOpenFile, throwing its failure) and the new
// snapshot's mark is the last one's (a file changed in place, its schema or
// its rows, is opened anew too). A new connection throws what TConnection
// throws; it is kept only when the path named the same file before and after
// the engine opened it. The snapshot lasts until EndRequestSnapshots.
std::shared_ptr<TConnection> KeptConnection(const std::string& path, const TEngineContext& context,
                                            const std::optional<TFileStatus>& known = std::nullopt);

// Ends the read snapshot of every connection used by the request that has
// just been answered, whose datasets and statements must all be gone by then.
// A connection whose snapshot does not end, or that someone still holds, is
// closed instead of kept. Never throws.
void EndRequestSnapshots() noexcept;

// Closes every kept connection and ends the keeping (at the end of the
// process, while the engine's memory is still there).
void CloseKeptConnections() noexcept;

}  // namespace talvinor
