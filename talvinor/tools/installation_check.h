#pragma once
// The checks of an installed Talvinor, as a request of the program would
// meet its configuration: each check gives findings, one line each.
#include <string>
#include <string_view>
#include <vector>

namespace talvinor {

// How a finding weighs: a problem makes the check fail; a warning names
// something that works but is weaker than it could be (a kernel without a
// confinement mechanism) or may surprise (a relative database path).
enum class TVerdict { kOk, kWarning, kProblem };

struct TFinding {
  TVerdict verdict = TVerdict::kOk;
  std::string text;
};

// A database alias the program uses and the tables its pages read there,
// named as the module names them.
struct TUsedAlias {
  std::string_view name;
  std::vector<std::string_view> tables;
};

// The aliases the program uses (kProgramAliases), each with the tables of
// the customer information module read through it.
const std::vector<TUsedAlias>& AliasesTheProgramUses();

// Who the check runs as: as root (who may read what the server's user may
// not) a warning to run it as that user.
std::vector<TFinding> CheckUser();

// The installed programs: talvinor (or talvinor-postgresql, by its name) at
// program and pindrel beside it, each present, a regular file and executable.
std::vector<TFinding> CheckPrograms(const std::string& program);

// The alias variables (TALVINOR_ALIAS_<NAME>) of environment (entries
// "NAME=value") that name no alias the program uses: each a problem, since
// the program ignores it (a misspelled name leaves the alias at its
// default). In order of their names.
std::vector<TFinding> CheckAliasVariables(const std::vector<std::string>& environment);

// The alias as the program at program would resolve it with the variable's
// value variable_value (nullptr when unset): the path, then whether it can
// be read, by the look the failure lines of the server's log take
// (DiagnoseDatabaseWith: the system's reason and where on the path it
// stopped), the checks the connection makes before opening (not in WAL
// journal mode), and each of the alias's tables found or missing in the
// database opened read-only. Stops at the first check that fails, since the
// later ones would only repeat it.
// For a value that names a database on a server (NamesServerDatabase): the
// URI with its passwords masked and where it came from, whether libpq's
// parser takes it, that it names its user, that the checked program is
// talvinor-postgresql (talvinor reads database files only), then the
// connection's checks (CheckServerConnection). No finding holds a password.
std::vector<TFinding> CheckAlias(const TUsedAlias& alias, const char* variable_value, const std::string& program);

// The confinement the running kernel gives a program: the system call
// filter, and the file access rules with their ABI. What the kernel lacks is
// a warning: the programs run without it.
std::vector<TFinding> CheckConfinement();

// A finding as its line: the verdict in a column of five ("ok", "warn",
// "FAIL"), then the text, then a line break.
std::string FindingLine(const TFinding& finding);

// The last line: "all well", or the problems and warnings counted
// ("1 problem", "2 problems, 1 warning").
std::string SummaryLine(const std::vector<TFinding>& findings);

}  // namespace talvinor
