/*
 * Resolves an alias to a path and walks that path from the root with stat, one component at a
 * time, so that the reason given names the folder or file where the walk stopped. The two public
 * diagnoses differ in where the variable's value and the program's path come from; both share one
 * routine, which masks a server URI and returns before the file system is touched. Two further
 * helpers stand apart from the walk: one takes an alias out of an engine failure's message, the
 * other compares two paths by their components.
 */
#include "data/database_diagnosis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/exceptions.h"
#include "data/alias.h"
#include "data/internal/server_engine.h"
#include "data/server_database.h"

namespace talvinor {
namespace {

// Empty when the folder cannot be found or its path does not fit the buffer with its closing zero.
std::string WorkingFolder() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return {};
  return buffer;
}

// The components of path between slashes, "." and empty ones left out; a
// relative path is taken from the working folder first. With
// drop_parents, ".." takes the one before it away (as written, not as the
// file system would after a symbolic link); else it stays, and a walk
// looks at it as the kernel does.
std::vector<std::string> Components(std::string_view path, bool drop_parents) {
  std::string whole;
  if (!path.starts_with('/')) whole = WorkingFolder() + "/";
  whole.append(path);
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= whole.size()) {
    std::size_t slash = whole.find('/', at);
    if (slash == std::string::npos) slash = whole.size();
    const std::string_view part(whole.data() + at, slash - at);
    // With "/srv/db/../x", dropping parents leaves srv, x; keeping them leaves srv, db, .., x. A
    // ".." with nothing before it is dropped too, as the root has no parent.
    if (part == ".." && drop_parents) {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = slash + 1;
  }
  return parts;
}

// The absolute path of the first count components: of srv, db, x, a count of 2 gives "/srv/db". A
// count of 0 is the root, which lets the walk name the folder that holds the first component.
std::string Joined(const std::vector<std::string>& parts, std::size_t count) {
  if (count == 0) return "/";
  std::string path;
  for (std::size_t i = 0; i < count; ++i) path += "/" + parts[i];
  return path;
}

std::string SystemReason(int error) { return std::strerror(error); }

// The unique_ptr holds the address of a descriptor, not memory of its own, so the int must be
// declared before the pointer and outlive it.
struct FileCloser {
  void operator()(const int* fd) const noexcept { ::close(*fd); }
};

// The reason a regular file that the process may not open gives, with the
// file's mode and owner against the process's own ids.
std::string RefusedReason(int error, const struct stat& status) {
  // The longest text takes 104 characters: four octal digits for the mode and up to ten digits for
  // each of the four ids.
  char text[160];
  std::snprintf(text, sizeof text, " (the file has mode %04o, owner %u, group %u; the process runs as %u:%u)",
                static_cast<unsigned>(status.st_mode & 07777), static_cast<unsigned>(status.st_uid),
                static_cast<unsigned>(status.st_gid), static_cast<unsigned>(::geteuid()),
                static_cast<unsigned>(::getegid()));
  return SystemReason(error) + text;
}

}  // namespace

void DiagnosePath(const std::string& path, TDatabaseDiagnosis& diagnosis) {
  diagnosis.Readable = false;
  diagnosis.Error = 0;
  diagnosis.Reason.clear();
  if (path.empty()) {
    diagnosis.Error = ENOENT;
    diagnosis.Reason = SystemReason(ENOENT) + " (the path is empty)";
    return;
  }
  const std::vector<std::string> parts = Components(path, false);
  // i counts the components taken so far, so here is the path up to and including component i, and
  // folder is what holds it. If /srv/db is missing on the way to /srv/db/x, the walk stops at i =
  // 2 and says there is no folder /srv/db.
  for (std::size_t i = 1; i <= parts.size(); ++i) {
    const std::string here = Joined(parts, i);
    const std::string folder = Joined(parts, i - 1);
    const bool last = i == parts.size();
    struct stat status {};
    if (::stat(here.c_str(), &status) != 0) {
      // Saved at once, since building the strings below may change errno.
      const int error = errno;
      diagnosis.Error = error;
      if (error == ENOENT && last) {
        diagnosis.Reason = SystemReason(error) + " (the folder " + folder + " has no " + parts[i - 1] + ")";
      } else if (error == ENOENT) {
        // Here a component before the last is missing, so the missing folder itself is named
        // rather than the file beyond it.
        diagnosis.Reason = SystemReason(error) + " (there is no folder " + here + ")";
      } else if (error == EACCES) {
        // stat needs search permission on the folders leading to a file, not on the file itself,
        // so the holding folder is named.
        diagnosis.Reason = SystemReason(error) + " (the folder " + folder + " may not be searched)";
      } else {
        diagnosis.Reason = SystemReason(error) + " (at " + here + ")";
      }
      return;
    }
    // Caught here because the next stat would fail with the same error but name the component
    // after this one.
    if (!last && !S_ISDIR(status.st_mode)) {
      diagnosis.Error = ENOTDIR;
      diagnosis.Reason = SystemReason(ENOTDIR) + " (" + here + " is a file, not a folder)";
      return;
    }
    if (!last) continue;
    if (S_ISDIR(status.st_mode)) {
      diagnosis.Error = EISDIR;
      diagnosis.Reason = SystemReason(EISDIR) + " (" + here + " is a folder, not a database file)";
      return;
    }
    if (!S_ISREG(status.st_mode)) {
      diagnosis.Error = EINVAL;
      diagnosis.Reason = "Not a regular file (" + here + " is a FIFO, a device or a socket)";
      return;
    }
    // Opening is the real test, as mode bits alone do not settle access. O_NONBLOCK keeps the call
    // from waiting should a FIFO have taken the file's place since the stat.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      diagnosis.Error = errno;
      diagnosis.Reason = RefusedReason(diagnosis.Error, status);
      return;
    }
    const std::unique_ptr<const int, FileCloser> closer(&fd);
    diagnosis.Readable = true;
    return;
  }
  // The path is the root folder itself.
  diagnosis.Error = EISDIR;
  diagnosis.Reason = SystemReason(EISDIR) + " (/ is a folder, not a database file)";
}

namespace {

// The diagnosis of alias, whose variable has value (nullptr when unset),
// at the path resolve() gives it.
template <typename Resolve>
TDatabaseDiagnosis Diagnosed(std::string_view alias, const char* value, const Resolve& resolve) {
  // An alias without a path returns with Error 0 and an empty Reason, so callers tell it by the
  // missing Path, not by an error.
  TDatabaseDiagnosis diagnosis;
  diagnosis.Alias = std::string(alias);
  diagnosis.Variable = AliasVariable(alias);
  diagnosis.FromVariable = value != nullptr && *value != '\0';
  diagnosis.Path = resolve();
  if (!diagnosis.Path) return diagnosis;
  if (NamesServerDatabase(*diagnosis.Path)) {
    diagnosis.Server = true;
    // The masked form replaces the URI before anything is returned, so no password leaves in the
    // diagnosis.
    diagnosis.Path = MaskedUri(*diagnosis.Path);
    return diagnosis;
  }
  if (!diagnosis.Path->starts_with('/')) diagnosis.RelativeTo = WorkingFolder();
  DiagnosePath(*diagnosis.Path, diagnosis);
  return diagnosis;
}

}  // namespace

TDatabaseDiagnosis DiagnoseDatabase(std::string_view alias) {
  const std::string variable = AliasVariable(alias);
  const char* value = variable.empty() ? nullptr : std::getenv(variable.c_str());
  TDatabaseDiagnosis diagnosis = Diagnosed(alias, value, [&] { return ResolveAlias(alias); });
  diagnosis.ServerEngine = ReadsServerDatabases();
  return diagnosis;
}

bool ReadsServerDatabases() noexcept { return InstalledServerEngine() != nullptr; }

TDatabaseDiagnosis DiagnoseDatabaseWith(std::string_view alias, const char* variable_value, std::string_view exe_path) {
  // A name that cannot have a variable counts as unset, whatever value was passed, so FromVariable
  // stays false for it.
  const char* value = AliasVariable(alias).empty() ? nullptr : variable_value;
  return Diagnosed(alias, value, [&] { return ResolveAliasWith(alias, variable_value, exe_path); });
}

std::optional<std::string> FailedAlias(const std::exception& failure) {
  const auto* database = dynamic_cast<const EDatabaseError*>(&failure);
  if (database == nullptr) return std::nullopt;
  constexpr std::string_view kLine = "\r\nAlias: ";
  const std::string& message = database->Message();
  // The last such line counts, so the same words earlier in the message do not win. From
  // "...\r\nAlias: DBDEMOS\r\n..." the name runs to the next line break, giving DBDEMOS; without
  // one it runs to the end.
  const std::size_t at = message.rfind(kLine);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t begin = at + kLine.size();
  const std::size_t end = message.find("\r\n", begin);
  return message.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Whole components are compared, so /srv/db2 is not beneath /srv/db although the text begins
// alike. The root has no components, and every path is beneath it.
bool PathBeneath(std::string_view path, std::string_view folder) {
  const std::vector<std::string> inner = Components(path, true);
  const std::vector<std::string> outer = Components(folder, true);
  if (outer.size() > inner.size()) return false;
  for (std::size_t i = 0; i < outer.size(); ++i) {
    if (inner[i] != outer[i]) return false;
  }
  return true;
}

}  // namespace talvinor
