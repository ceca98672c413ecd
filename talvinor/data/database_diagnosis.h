#pragma once
// Why a database cannot be read, as an operator needs to hear it: where its
// alias points, where that came from, and what the file system says of the
// path, folder by folder. For the server's error log after a failure and for
// a check of an installation; nothing here changes what a page shows.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace talvinor {

// What a look at the path of one alias found.
struct TDatabaseDiagnosis {
  // The alias as it was named, and the variable that defines it ("" for a
  // name that cannot have one).
  std::string Alias;
  std::string Variable;
  // True when the variable gave the path; false when the alias fell back on
  // the sample database beside the program (or has no path).
  bool FromVariable = false;
  // The path the alias resolves to (ResolveAlias); nothing for an unknown
  // alias. For a database on a server, its URI with every password masked
  // (MaskedUri): the diagnosis never holds a password.
  std::optional<std::string> Path;
  // The alias's value names a database on a server (NamesServerDatabase):
  // no look at the file system is taken, and Readable, Error and Reason
  // stay as they are, since whether the server answers is the engine's to say.
  bool Server = false;
  // The program has an engine for databases on servers (ReadsServerDatabases);
  // false from DiagnoseDatabaseWith, which looks for another program.
  bool ServerEngine = false;
  // The folder a relative path is taken from (the working folder), "" for
  // an absolute path or when it cannot be found.
  std::string RelativeTo;
  // The path opens for reading as a regular file.
  bool Readable = false;
  // errno of the step that failed (0 when readable, or for an unknown alias).
  int Error = 0;
  // The system's reason with where it stopped, "" when readable; for example
  // "No such file or directory (the folder /srv/db has no dbdemos.sqlite)",
  // "Permission denied (the folder /srv/db may not be searched)".
  std::string Reason;
};

// Looks at the path alias resolves to in the process as it is now: every
// folder on the way with stat(2), then the file, opened for reading (without
// waiting, never a device or a FIFO) and closed at once; an alias that names
// a database on a server is only described. Uses only what a confined
// process may still do. Throws only std::bad_alloc.
TDatabaseDiagnosis DiagnoseDatabase(std::string_view alias);

// The look of DiagnoseDatabase at the path alias would have in the program
// at exe_path, with its variable's value variable_value (nullptr when
// unset), as ResolveAliasWith gives it: for a check of an installation,
// which runs as another program than the one it checks.
TDatabaseDiagnosis DiagnoseDatabaseWith(std::string_view alias, const char* variable_value, std::string_view exe_path);

// True when this program has an engine for databases on servers installed
// (the PostgreSQL-enabled program); false in the program that reads
// database files only.
bool ReadsServerDatabases() noexcept;

// The look of DiagnoseDatabase at a given path (absolute or relative to the
// working folder), filling Readable, Error and Reason.
void DiagnosePath(const std::string& path, TDatabaseDiagnosis& diagnosis);

// The alias an engine failure of a dataset concerns: the name on its
// context line "Alias: <name>"; nothing for any other failure.
std::optional<std::string> FailedAlias(const std::exception& failure);

// True when path lies beneath folder (or is it), compared as written after
// ".", repeated slashes and ".." with the component before it are dropped;
// a relative path is taken from the working folder.
bool PathBeneath(std::string_view path, std::string_view folder);

}  // namespace talvinor
