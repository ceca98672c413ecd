#include "database_failure_detail.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "data/server_database.h"
#include "request_confinement.h"

namespace talvinor {
namespace {

// Where the path came from.
std::string Source(const TDatabaseDiagnosis& diagnosis) {
  std::string source = diagnosis.FromVariable
                           ? "from " + diagnosis.Variable
                           : "the sample database beside the program, since " + diagnosis.Variable + " is not set";
  if (!diagnosis.RelativeTo.empty()) source += "; a relative path, taken from the folder " + diagnosis.RelativeTo;
  return source;
}

// The folders, each masked as a URI would be: a folder is worked out from an
// alias's value, and no password may reach the log through one.
std::string FolderList(const std::vector<std::string>& folders) {
  std::string list;
  for (const std::string& folder : folders) list += (list.empty() ? "" : ", ") + MaskedUri(folder);
  return list;
}

// The path with every symbolic link followed, as the file rules see it
// (they hold the folders they were made for, wherever a link points); the
// path as written when it cannot be followed.
std::string Followed(const std::string& path) {
  char* followed = ::realpath(path.c_str(), nullptr);
  if (followed == nullptr) return path;
  std::string text(followed);
  std::free(followed);
  return text;
}

bool Outside(const std::string& path, const std::vector<std::string>& allowed) {
  if (allowed.empty()) return false;
  const std::string followed = Followed(path);
  for (const std::string& folder : allowed) {
    if (PathBeneath(followed, Followed(folder))) return false;
  }
  return true;
}

}  // namespace

std::string DescribeDatabaseFailure(const TDatabaseDiagnosis& diagnosis, const std::vector<std::string>& allowed) {
  const std::string& variable = diagnosis.Variable;
  if (!diagnosis.Path) {
    return "database alias " + diagnosis.Alias + " is not defined; what to do: set " + variable +
           " to the path of its database file";
  }
  std::string text = "database " + diagnosis.Alias + " is \"" + *diagnosis.Path + "\" (" + Source(diagnosis) + ")";
  if (diagnosis.Server && !diagnosis.ServerEngine) {
    return text +
           ", a database on a server, which this program cannot read: it reads database files only; what to do: "
           "run talvinor-postgresql, which reads server databases, or set " +
           variable + " to the path of a readable database file";
  }
  if (diagnosis.Server) {
    // Why the connection failed is the engine's message, above; the file
    // system has nothing to say of a URI.
    return text +
           ", a database on a server; what to do: check that the server is running and reachable at the hosts the "
           "URI names, and that the URI's user may connect to the database and read its tables (the message above "
           "says what failed)";
  }
  if (diagnosis.Readable) {
    return text +
           ": the file can be read; what to do: see the message above, which says what is wrong with its "
           "content";
  }
  text += ": " + diagnosis.Reason;
  if (diagnosis.Error == EACCES && Outside(*diagnosis.Path, allowed)) {
    return text + "; it was the confinement: this process may read files only beneath " + FolderList(allowed) +
           "; what to do: set " + variable +
           " in the environment the program is started with (its folder is then allowed), or put the database "
           "beneath one of those folders";
  }
  if (diagnosis.Error == EACCES) {
    return text + "; what to do: let user " + std::to_string(::geteuid()) +
           " search every folder on the path and read the file, or set " + variable + " to a file it can read";
  }
  if (!diagnosis.FromVariable) {
    return text + "; what to do: install the sample database there, or set " + variable +
           " to the path of a readable database file";
  }
  return text + "; what to do: set " + variable + " to the path of a readable database file";
}

std::string DatabaseFailureDetail(const std::exception& failure) {
  const std::optional<std::string> alias = FailedAlias(failure);
  if (!alias) return {};
  return DescribeDatabaseFailure(DiagnoseDatabase(*alias), ConfinedDatabaseFolders());
}

}  // namespace talvinor
