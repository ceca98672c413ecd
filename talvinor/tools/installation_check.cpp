#include "installation_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/exceptions.h"
#include "data/alias.h"
#include "data/internal/connection.h"
#include "data/internal/file_status.h"
#include "data/internal/table_schema.h"
#include "file_access_rules.h"
#include "system_call_filter.h"

namespace talvinor {
namespace {

constexpr std::string_view kAliasPrefix = "TALVINOR_ALIAS_";

TFinding Ok(std::string text) { return {TVerdict::kOk, std::move(text)}; }
TFinding Warning(std::string text) { return {TVerdict::kWarning, std::move(text)}; }
TFinding Problem(std::string text) { return {TVerdict::kProblem, std::move(text)}; }

std::string SystemReason(int error) { return std::strerror(error); }

// The folder of a path, "" for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string UsedAliasNames() {
  std::string names;
  for (const TUsedAlias& alias : AliasesTheProgramUses()) {
    if (!names.empty()) names += ", ";
    names += alias.name;
  }
  return names;
}

// One installed program: present, a regular file, executable.
TFinding CheckProgram(std::string_view name, const std::string& path) {
  const std::string head = "program " + std::string(name) + ": " + path;
  const std::optional<TFileStatus> status = LookAtPath(path);
  if (!status) return Problem(head + ": " + SystemReason(errno));
  if (!status->regular) return Problem(head + ": not a regular file");
  if (::access(path.c_str(), X_OK) != 0) return Problem(head + ": not executable");
  return Ok(head + ": executable");
}

// The first folder on the way to path that the process may not search, ""
// when it may search them all.
std::string UnsearchableFolder(const std::string& path) {
  if (path.starts_with('/') && ::access("/", X_OK) != 0) return "/";
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::access(folder.c_str(), X_OK) != 0) return folder;
  }
  return {};
}

// Where the path came from, for the line that gives it.
std::string PathSource(const TUsedAlias& alias, const char* variable_value) {
  const std::string variable = AliasVariable(alias.name);
  if (variable_value == nullptr) return "the sample database beside the program (" + variable + " is unset)";
  if (*variable_value == '\0') return "the sample database beside the program (" + variable + " is empty)";
  return "from " + variable;
}

// Whether the file at path can be read, as the program would open it: the
// system's reason when not, and the folder that cannot be searched when
// that is the reason. Only a regular file is opened: opening a FIFO or a
// device may itself do something, and the connection's checks refuse them.
std::optional<std::string> WhyUnreadable(const std::string& path, const std::optional<TFileStatus>& status,
                                         int look_error) {
  if (!status) {
    if (look_error == EACCES) {
      const std::string folder = UnsearchableFolder(path);
      if (!folder.empty()) return "the folder " + folder + " cannot be searched: " + SystemReason(EACCES);
    }
    return path + ": " + SystemReason(look_error);
  }
  if (!status->regular) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return path + ": " + SystemReason(errno);
  ::close(fd);
  return std::nullopt;
}

}  // namespace

const std::vector<TUsedAlias>& AliasesTheProgramUses() {
  // As the module's datasets name them: three tables and the query's ORDERS.
  static const std::vector<TUsedAlias> aliases = {
      {"DBDEMOS", {"CUSTOMER.DB", "ORDERS", "biolife.db", "employee.db"}},
  };
  return aliases;
}

std::vector<TFinding> CheckUser() {
  if (::geteuid() != 0) return {};
  return {Warning("user: running as root, who may read what the server's user may not: run it as that user")};
}

std::vector<TFinding> CheckPrograms(const std::string& program) {
  std::string pindrel = FolderOf(program);
  if (!pindrel.empty() && pindrel.back() != '/') pindrel += '/';
  pindrel += "pindrel";
  return {CheckProgram("talvinor", program), CheckProgram("pindrel", pindrel)};
}

std::vector<TFinding> CheckAliasVariables(const std::vector<std::string>& environment) {
  std::vector<std::string> unused;
  for (const std::string& entry : environment) {
    const std::string name = entry.substr(0, entry.find('='));
    if (!name.starts_with(kAliasPrefix)) continue;
    const auto& used = AliasesTheProgramUses();
    const bool is_used = std::any_of(used.begin(), used.end(),
                                     [&](const TUsedAlias& alias) { return AliasVariable(alias.name) == name; });
    if (!is_used) unused.push_back(name);
  }
  std::sort(unused.begin(), unused.end());
  unused.erase(std::unique(unused.begin(), unused.end()), unused.end());
  std::vector<TFinding> findings;
  for (const std::string& name : unused) {
    findings.push_back(Problem("variable " + name + ": names no alias the program uses (" + UsedAliasNames() + ")"));
  }
  return findings;
}

std::vector<TFinding> CheckAlias(const TUsedAlias& alias, const char* variable_value, const std::string& program) {
  const std::string head = "alias " + std::string(alias.name) + ": ";
  std::vector<TFinding> findings;
  const std::optional<std::string> resolved = ResolveAliasWith(alias.name, variable_value, program);
  if (!resolved) {
    findings.push_back(Problem(head + "Unknown database alias"));
    return findings;
  }
  const std::string& path = *resolved;
  findings.push_back(Ok(head + path + ", " + PathSource(alias, variable_value)));
  if (!path.empty() && (path.back() == ' ' || path.back() == '\t')) {
    findings.push_back(Warning(head + "the path ends in a blank, which is part of the file's name"));
  }
  if (!path.empty() && path.front() != '/') {
    findings.push_back(Warning(head + "the path is relative: the program takes it from the folder it is started in"));
  }

  const std::optional<TFileStatus> status = LookAtPath(path);
  const int look_error = errno;
  if (const std::optional<std::string> why = WhyUnreadable(path, status, look_error)) {
    findings.push_back(Problem(head + *why));
    return findings;
  }
  if (status->regular) findings.push_back(Ok(head + "readable"));

  // The connection's own checks and read-only open, with no context lines:
  // the finding's head names the alias.
  const TEngineContext context;
  try {
    CheckDatabaseFile(path, context, status);
    findings.push_back(Ok(head + "a regular file, not in WAL journal mode"));
    const TConnection connection(path, context, status);
    for (std::string_view table : alias.tables) {
      const bool found = connection.HasTable(StoredTableName(table), context);
      const std::string line = head + "table " + std::string(table) + (found ? " found" : " missing");
      findings.push_back(found ? Ok(line) : Problem(line));
    }
  } catch (const Exception& failure) {
    findings.push_back(Problem(head + failure.Message()));
  }
  return findings;
}

std::vector<TFinding> CheckConfinement() {
  std::vector<TFinding> findings;
  if (confinement::SystemCallFilterAvailable()) {
    findings.push_back(Ok("confinement: system call filter (seccomp) available"));
  } else {
    findings.push_back(Warning("confinement: no system call filter (seccomp): the programs run without one"));
  }
  if (const int abi = confinement::FileAccessAbi(); abi > 0) {
    findings.push_back(Ok("confinement: file access rules (Landlock) ABI " + std::to_string(abi)));
  } else {
    findings.push_back(Warning("confinement: no file access rules (Landlock): the programs run without them"));
  }
  return findings;
}

std::string FindingLine(const TFinding& finding) {
  const char* verdict = "ok   ";
  if (finding.verdict == TVerdict::kWarning) verdict = "warn ";
  if (finding.verdict == TVerdict::kProblem) verdict = "FAIL ";
  return verdict + finding.text + "\n";
}

std::string SummaryLine(const std::vector<TFinding>& findings) {
  const auto count = [&](TVerdict verdict) {
    return std::count_if(findings.begin(), findings.end(), [&](const TFinding& f) { return f.verdict == verdict; });
  };
  const auto counted = [](long n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
  const long problems = count(TVerdict::kProblem);
  const long warnings = count(TVerdict::kWarning);
  if (problems == 0 && warnings == 0) return "all well\n";
  std::string line;
  if (problems > 0) line = counted(problems, "problem");
  if (warnings > 0) line += (line.empty() ? "" : ", ") + counted(warnings, "warning");
  return line + "\n";
}

}  // namespace talvinor
