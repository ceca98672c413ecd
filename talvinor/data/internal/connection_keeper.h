#pragma once
// Connections kept open between the requests of a process that serves many
// (FastCGI): the engine's parsed schema and the file's pages then outlive a
// request, while each request still reads its own snapshot of the file.
//
// KeepConnectionsBetweenRequests (process_connections.h) installs the
// keeper as the program's connection source (connection_source.h). It keeps
// one connection per database file as the request's alias names it, eight
// files at most (the oldest goes when another comes), each with its
// TKeptState (kept_state.h) beside it.
//
// The first use of a file in a request looks at the path (or takes known, a
// look the caller took just now): anything but a regular file fails as it
// does for a new connection ("The database is not a regular file"). The
// kept connection is reused only when the path still names the file it has
// open (same device and inode: a file renamed over it is opened anew),
// unwritten since the connection first read it as far as the file system
// shows (same size, modification and change times to the nanosecond: a file
// copied over in place is opened anew), that file's header is not in WAL
// mode (read through the connection's own handle, TConnection::CheckOpenFile,
// throwing its failure) and the new snapshot's mark is the last one's (a file
// changed in place, its schema or its rows, is opened anew too). A new
// connection throws what TConnection throws; it is kept only when the path
// showed the same file alike before and after the engine opened it, and its
// times are not so recent that a write could leave them as they are
// (ChangedRecently). The snapshot lasts until EndRequestSnapshots.
#include "data/internal/connection.h"
#include "data/internal/connection_source.h"
#include "data/process_connections.h"
