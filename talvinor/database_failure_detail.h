#pragma once
// What the server's error log adds to the line of a failure that concerns a
// database: where its alias points, why it cannot be read, and what to do.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "data/database_diagnosis.h"

namespace talvinor {

// The facts of diagnosis for the log, one text without line breaks:
//   database <alias> is "<path>" (<where the path came from>): <reason>;
//   <what to do>
// (or "... can be read; ..." when it opens). For a database on a server
// the URI is shown masked (it holds no password) and what to do is said in
// a server's terms, or, in the program that reads database files only, as
// the program to run instead. allowed: the folders the
// confinement in force lets the process read databases beneath (empty: no
// file rules); a path outside them that is refused is said to be refused
// by the confinement, whatever its permissions. Both are compared with
// their symbolic links followed: a database beneath an allowed folder that
// links to a file elsewhere is outside.
std::string DescribeDatabaseFailure(const TDatabaseDiagnosis& diagnosis, const std::vector<std::string>& allowed);

// The detail of a failure's log line (web/failure_log.h): for an engine
// failure that names an alias, the description above of that alias as the
// process sees it now, under the confinement in force; "" for any other
// failure.
std::string DatabaseFailureDetail(const std::exception& failure);

}  // namespace talvinor
