/*
 * Checks an installation step by step and gives the results as lists of findings, each a verdict
 * with its text, which FindingLine and SummaryLine turn into output. The checks of programs,
 * variables, user and confinement stand alone. CheckAlias goes furthest: it diagnoses where the
 * alias leads, then either opens the database file and looks for its tables or hands a server's
 * URI to CheckServerAlias. Both stop at the first problem that would make the later steps
 * meaningless, so a list may end early.
 */
#include "installation_check.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/exceptions.h"
#include "data/alias.h"
#include "data/database_diagnosis.h"
#include "data/internal/connection.h"
#include "data/internal/file_status.h"
#include "data/internal/table_schema.h"
#include "data/server_database.h"
#include "file_access_rules.h"
#include "server_connection_check.h"
#include "system_call_filter.h"

namespace talvinor {
namespace {

TFinding Ok(std::string text) { return {TVerdict::kOk, std::move(text)}; }
TFinding Warning(std::string text) { return {TVerdict::kWarning, std::move(text)}; }
TFinding Problem(std::string text) { return {TVerdict::kProblem, std::move(text)}; }

// Returned as a string of its own, because a later strerror call may overwrite the text it points
// to.
std::string SystemReason(int error) { return std::strerror(error); }

// The folder of a path, "" for a bare name.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // A slash at position 0 is the root folder itself: "/talvinor" gives "/", where the plain cut
  // would give "", the answer for a bare name. "/usr/bin/talvinor" gives "/usr/bin".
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
  // Tested before access, since a folder with search permission would pass X_OK as well.
  if (!status->regular) return Problem(head + ": not a regular file");
  // access answers for the real user of this check, not for the web server's user, so the result
  // holds for the server only when the check runs as that user.
  if (::access(path.c_str(), X_OK) != 0) return Problem(head + ": not executable");
  return Ok(head + ": executable");
}

// Where the path came from, for the line that gives it.
std::string PathSource(const TUsedAlias& alias, const char* variable_value) {
  const std::string variable = AliasVariable(alias.name);
  if (variable_value == nullptr) return "the sample database beside the program (" + variable + " is unset)";
  if (*variable_value == '\0') return "the sample database beside the program (" + variable + " is empty)";
  return "from " + variable;
}

// The tables the module's datasets read through alias, as they name them.
std::vector<std::string_view> TablesOf(std::string_view alias) {
  // Three tables and the query's ORDERS, all through the sample's alias.
  if (alias == kSampleAlias) return {"CUSTOMER.DB", "ORDERS", "biolife.db", "employee.db"};
  // An alias without a list here gets no table findings; its other checks are still made.
  return {};
}

// The name the checked program has: talvinor, or the PostgreSQL-enabled
// talvinor-postgresql.
constexpr std::string_view kServerProgram = "talvinor-postgresql";

// Any last path part other than exactly kServerProgram counts as talvinor, so a renamed copy is
// checked as the program for database files. The view returned refers to constant text, never to
// the argument, and may outlive it.
std::string_view ProgramName(const std::string& program) {
  const std::size_t slash = program.rfind('/');
  const std::string_view name = std::string_view(program).substr(slash == std::string::npos ? 0 : slash + 1);
  return name == kServerProgram ? kServerProgram : std::string_view("talvinor");
}

// Whether a URI names its user: in its user information
// (postgresql://user@host) or by a user parameter (?user=name).
bool NamesUser(std::string_view uri) {
  std::string_view rest = uri.substr(uri.find("://") + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // An "@" at the start, or a colon there as in ":secret@db", means the user part is empty; the
  // query may still name one.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos && at > 0 && authority[0] != ':') {
    return true;
  }
  const std::size_t question = rest.find('?');
  if (question == std::string_view::npos) return false;
  std::string_view query = rest.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const std::string_view pair = query.substr(0, query.find('&'));
    // The size test refuses an empty "user=", which is 5 characters long.
    if (pair.starts_with("user=") && pair.size() > 5) return true;
    // Drops the pair and the "&" after it, or just the pair when it is the last: "a=1&user=ann"
    // loses 4 characters, and "user=ann" is looked at next. Without the distinction the last step
    // would remove more than is left.
    query.remove_prefix(pair.size() == query.size() ? pair.size() : pair.size() + 1);
  }
  return false;
}

// The checks of an alias whose value, uri, names a database on a server:
// what its text shows, then what a connection shows, when the checked
// program reads server databases.
std::vector<TFinding> CheckServerAlias(const TUsedAlias& alias, const std::string& uri, const std::string& masked,
                                       const std::string& program) {
  const std::string head = "alias " + std::string(alias.name) + ": ";
  std::vector<TFinding> findings;
  // Findings are printed, so they show the masked text; the URI itself goes only to the parsing,
  // the user test and the connection.
  findings.push_back(Ok(head + masked + ", from " + AliasVariable(alias.name)));
  // Comes before NamesUser, which splits the text by simple searches and does not judge whether it
  // is well formed.
  if (const std::optional<std::string> refused = RefusedServerUri(uri)) {
    findings.push_back(Problem(head + "the URI does not parse: " + *refused));
    return findings;
  }
  if (!NamesUser(uri)) {
    findings.push_back(Problem(head +
                               "the URI names no user: without one the connection looks the process's owner up in "
                               "the system's user database, which the confined program may not read; name one "
                               "(postgresql://USER@HOST/DATABASE)"));
    return findings;
  }
  findings.push_back(Ok(head + "a database on a server, the URI names its user"));
  if (ProgramName(program) != kServerProgram) {
    findings.push_back(Problem(head +
                               "talvinor reads database files only: run talvinor-postgresql, which reads server "
                               "databases (check it with --program " +
                               FolderOf(program) + "/talvinor-postgresql)"));
    return findings;
  }
  // Reached only for a URI that parses and names a user, and a program that reads servers; no
  // connection is tried otherwise.
  for (TFinding& finding : CheckServerConnection(head, uri, alias.tables)) findings.push_back(std::move(finding));
  return findings;
}

}  // namespace

// Built on the first call and kept until the process ends, so callers may hold the reference. The
// order is that of kProgramAliases.
const std::vector<TUsedAlias>& AliasesTheProgramUses() {
  static const std::vector<TUsedAlias> aliases = [] {
    std::vector<TUsedAlias> list;
    for (const std::string_view name : kProgramAliases) list.push_back({name, TablesOf(name)});
    return list;
  }();
  return aliases;
}

std::vector<TFinding> CheckUser() {
  // There is no finding for an ordinary user. Root gets a warning because it passes permission
  // checks that would stop the server's user, so good results elsewhere prove less.
  if (::geteuid() != 0) return {};
  return {Warning("user: running as root, who may read what the server's user may not: run it as that user")};
}

std::vector<TFinding> CheckPrograms(const std::string& program) {
  // The second program is looked for beside the first: "/opt/t/talvinor" leads to
  // "/opt/t/pindrel". A bare name leaves the folder empty, giving "pindrel" in the working folder,
  // and the root folder gets no second slash.
  std::string pindrel = FolderOf(program);
  if (!pindrel.empty() && pindrel.back() != '/') pindrel += '/';
  pindrel += "pindrel";
  return {CheckProgram(ProgramName(program), program), CheckProgram("pindrel", pindrel)};
}

std::vector<TFinding> CheckAliasVariables(const std::vector<std::string>& environment) {
  std::vector<std::string> unused;
  for (const std::string& entry : environment) {
    // An entry without "=" is taken whole as a name, since find then gives npos.
    const std::string name = entry.substr(0, entry.find('='));
    if (!name.starts_with(kAliasVariablePrefix)) continue;
    const auto& used = AliasesTheProgramUses();
    const bool is_used = std::any_of(used.begin(), used.end(),
                                     [&](const TUsedAlias& alias) { return AliasVariable(alias.name) == name; });
    if (!is_used) unused.push_back(name);
  }
  // Sorting brings equal names together for unique, so a name that occurs twice gives one line,
  // and the lines come in name order whatever the environment's.
  std::sort(unused.begin(), unused.end());
  unused.erase(std::unique(unused.begin(), unused.end()), unused.end());
  std::vector<TFinding> findings;
  for (const std::string& name : unused) {
    findings.push_back(Problem("variable " + name + ": names no alias the program uses (" + UsedAliasNames() + ")"));
  }
  return findings;
}

// variable_value is null when the variable is unset, which PathSource words differently from an
// empty one. Blanks and a relative path are only warnings and the check goes on; an unknown alias
// or an unreadable file ends it.
std::vector<TFinding> CheckAlias(const TUsedAlias& alias, const char* variable_value, const std::string& program) {
  const std::string head = "alias " + std::string(alias.name) + ": ";
  std::vector<TFinding> findings;
  const TDatabaseDiagnosis diagnosis = DiagnoseDatabaseWith(alias.name, variable_value, program);
  if (!diagnosis.Path) {
    findings.push_back(Problem(head + "Unknown database alias"));
    return findings;
  }
  // For a server, Path holds the text to show, so the value of the variable is passed along as the
  // real URI.
  if (diagnosis.Server) return CheckServerAlias(alias, variable_value, *diagnosis.Path, program);
  const std::string& path = *diagnosis.Path;
  findings.push_back(Ok(head + path + ", " + PathSource(alias, variable_value)));
  if (!path.empty() && (path.back() == ' ' || path.back() == '\t')) {
    findings.push_back(Warning(head + "the path ends in a blank, which is part of the file's name"));
  }
  if (!path.empty() && path.front() != '/') {
    std::string text = head + "the path is relative";
    if (!diagnosis.RelativeTo.empty()) text += ", here taken from the folder " + diagnosis.RelativeTo;
    findings.push_back(Warning(text + ": the program takes it from the folder it is started in"));
  }
  // The same look at the path as the failure line's in the server's log.
  if (!diagnosis.Readable) {
    findings.push_back(Problem(head + "not readable: " + diagnosis.Reason));
    return findings;
  }
  findings.push_back(Ok(head + "readable"));

  // Taken once and given to both the file check and the connection.
  const std::optional<TFileStatus> status = LookAtPath(path);
  // The connection's own checks and read-only open, with no context lines:
  // the finding's head names the alias.
  const TEngineContext context;
  // CheckDatabaseFile and the connection report failure by throwing, so the line after each call
  // is reached only on success. A failure becomes one more finding behind those already collected,
  // while an exception of another kind goes on to the caller.
  try {
    CheckDatabaseFile(path, context, status);
    findings.push_back(Ok(head + "a regular file, not in WAL journal mode"));
    const TConnection connection(path, context, status);
    for (std::string_view table : alias.tables) {
      // The lookup uses the stored name, but the line shows the name the datasets use. A missing
      // table does not end the loop, so one run reports them all.
      const bool found = connection.HasTable(StoredTableName(table), context);
      const std::string line = head + "table " + std::string(table) + (found ? " found" : " missing");
      findings.push_back(found ? Ok(line) : Problem(line));
    }
  } catch (const Exception& failure) {
    findings.push_back(Problem(head + failure.Message()));
  }
  return findings;
}

// What the kernel lacks is a warning, not a problem, because the programs run without it.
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
  // The three verdicts are padded to five characters, so the texts line up in a column.
  const char* verdict = "ok   ";
  if (finding.verdict == TVerdict::kWarning) verdict = "warn ";
  if (finding.verdict == TVerdict::kProblem) verdict = "FAIL ";
  return verdict + finding.text + "\n";
}

// One problem and two warnings give "1 problem, 2 warnings"; a count of zero is left out. An empty
// list also reads "all well".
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
