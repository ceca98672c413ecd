#pragma once
// What the process may still do once its request is read.
#include <optional>
#include <string>
#include <vector>

#include "data/server_database.h"

namespace talvinor {

// Confines the process for the rest of its life to what handling a request
// of the customer information module needs: reading the files of the folder
// that holds the database the alias DBDEMOS names (the database, replaced or
// not, and the engine's journal, WAL and shared-memory files beside it), the
// time zone data, and the locale data when the environment names a locale
// other than C; writing only to the descriptors already open. When the
// alias names a server's database (in a program with an engine for them),
// connecting to it too: stream sockets, TCP only to its ports where the
// kernel has network rules, socket files only in its socket folders where
// the kernel governs them, and the files its connection reads. What the
// kernel lacks is not applied. Throws only when memory runs out.
void ConfineToRequest();

// Confines a FastCGI process, before its first request, to what serving its
// requests needs: as above, and the files (not the listing) of the folders
// of every database that an alias variable of the process environment names
// (TALVINOR_ALIAS_<NAME>, non-empty) and connecting to every server's
// database one names, and accepting connections on the listening socket is
// allowed. A request that names a database elsewhere
// gets the failure page of a database that cannot be opened. Throws only
// when memory runs out.
void ConfineToRequests();

// The folders beneath which ConfineToRequest (many_requests false) or
// ConfineToRequests (true) would let the process open its databases' files,
// from the process environment as it is now: the folder of the database
// each alias of the program (kProgramAliases) resolves to, and for many
// requests the folder of every non-empty TALVINOR_ALIAS_<NAME>; an alias
// that names a server's database has no folder. For a check of an
// installation, which asks without confining itself. Throws only
// std::bad_alloc.
std::vector<std::string> DatabaseFoldersToAllow(bool many_requests);

// What ConfineToRequest (many_requests false) or ConfineToRequests (true)
// would let the process reach of database servers, from the same aliases:
// every reach the engine gives, its TCP ports sorted, each once; nullopt
// when no alias names a server's database the engine makes sense of (and
// always in a program without an engine for them). Throws only
// std::bad_alloc.
std::optional<TServerReach> ServerReachToAllow(bool many_requests);

// The folders beneath which the confinement in force lets the process open
// its databases' files; empty before the process is confined, or when the
// kernel applied no file access rules (nothing is then refused by path).
// Lives as long as the process.
const std::vector<std::string>& ConfinedDatabaseFolders() noexcept;

}  // namespace talvinor
