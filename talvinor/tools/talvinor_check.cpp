// talvinor-check: the operator's check of an installed Talvinor. It reads
// the configuration as a request of the installed program would in the
// environment it is given, prints one line per check and exits 0 when all is
// well, 1 on a problem, 2 on a usage error.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>  // environ

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/alias.h"
#include "data/process_connections.h"
#include "installation_check.h"
#include "installed_places.h"
#include "project_version.h"

namespace {

using namespace talvinor;

// These are the exit statuses that the usage text promises, so the two have to change together.
constexpr int kAllWell = 0;
constexpr int kProblem = 1;
constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "Usage: talvinor-check [--program PATH]\n"
    "Checks an installation of Talvinor as a request of the program would find\n"
    "it in this environment: the installed programs, each database alias the\n"
    "program uses (its file, whether it can be read, the checks before opening,\n"
    "its tables; or its server: the URI, masked, the connection, its tables,\n"
    "whether the role is read-only), alias variables that name no alias the\n"
    "program uses, and the confinement the kernel gives. Prints one line per\n"
    "check.\n"
    "\n"
    "  --program PATH  the installed talvinor or talvinor-postgresql, whose place\n"
    "                  gives the sample database's (default:\n"
    "                  ../lib/cgi-bin/talvinor from this tool's folder);\n"
    "                  pindrel is looked for beside it\n"
    "  --help          print this text and exit\n"
    "  --version       print the version and exit\n"
    "\n"
    "Run it as the user the web server runs the programs as, with the variables\n"
    "the server gives them. Exit status: 0 all well, 1 a problem, 2 a usage error.\n";

// The length is passed because a string_view need not end in a null character.
void Write(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Returns the status instead of exiting, so that Run can hand it straight back to main. The
// message goes to standard error, apart from the findings on standard output.
int UsageError(const std::string& what) {
  Write(stderr, "talvinor-check: " + what + "\nTry 'talvinor-check --help'.\n");
  return kUsageError;
}

// The path of this running tool, "" when it cannot be read.
std::string OwnPath() {
  char buffer[PATH_MAX];
  // readlink adds no null character and cuts a long target without an error. A result that fills
  // the whole buffer may therefore be cut short and counts as unreadable, and the string is built
  // from the returned size.
  const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(size));
}

// The program's path as the program itself would see it (its
// /proc/self/exe: symbolic links and dot folders resolved), or as given
// when it cannot be resolved.
std::string AsTheProgramSeesIt(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath also fails when the file does not exist; the path as given then goes on to the
  // checks.
  if (::realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

// From /opt/t/bin/talvinor-check the folder is /opt/t/bin, and kProgramsFromTools leads on from
// there. When OwnPath gives "", no slash is found and the path starts from the current directory.
std::string DefaultProgram() {
  const std::string own = OwnPath();
  const std::size_t slash = own.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : own.substr(0, slash);
  return folder + "/" + kProgramsFromTools + "/talvinor";
}

// Copies the entries as they stand, in the form NAME=value. environ itself may be null after the
// environment has been cleared, hence the first test in the loop.
std::vector<std::string> Environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

int Check(const std::string& program) {
  // The engine opens files as the program's does: never for writing.
  UseReadOnlyEngineFiles();
  // The order in which findings are gathered is the order of the printed lines. Nothing is written
  // until all checks have returned, so an exception leaves only the line that main prints.
  std::vector<TFinding> findings = CheckUser();
  for (TFinding& finding : CheckPrograms(program)) findings.push_back(std::move(finding));
  for (TFinding& finding : CheckAliasVariables(Environment())) findings.push_back(std::move(finding));
  for (const TUsedAlias& alias : AliasesTheProgramUses()) {
    // Null when the variable is not set, and passed on as null, so that CheckAlias can tell unset
    // from empty.
    const char* value = std::getenv(AliasVariable(alias.name).c_str());
    for (TFinding& finding : CheckAlias(alias, value, program)) findings.push_back(std::move(finding));
  }
  for (TFinding& finding : CheckConfinement()) findings.push_back(std::move(finding));

  std::string out = "talvinor-check " + std::string(kProjectVersion) + "\n";
  bool problem = false;
  for (const TFinding& finding : findings) {
    out += FindingLine(finding);
    // Only a kProblem finding changes the exit status: a run with warnings alone still exits 0.
    problem = problem || finding.verdict == TVerdict::kProblem;
  }
  out += SummaryLine(findings);
  Write(stdout, out);
  return problem ? kProblem : kAllWell;
}

// Arguments are taken from left to right and the first decisive one wins: "--help --bad" prints
// the help and exits 0, while "--bad --help" exits 2. When --program is repeated, the last one
// counts.
int Run(int argc, char** argv) {
  std::optional<std::string> program;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help") {
      Write(stdout, kUsage);
      return kAllWell;
    }
    if (arg == "--version") {
      Write(stdout, "talvinor-check " + std::string(kProjectVersion) + "\n");
      return kAllWell;
    }
    if (arg == "--program") {
      if (i + 1 == argc) return UsageError("--program needs a path");
      // The next argument is taken as the path whatever it looks like, even when it begins with a
      // hyphen.
      program = argv[++i];
    } else if (arg.starts_with("--program=")) {
      program = std::string(arg.substr(std::string_view("--program=").size()));
    } else if (arg.starts_with("-")) {
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else {
      return UsageError("unexpected argument '" + std::string(arg) + "'");
    }
  }
  // Tested after the loop to cover both "--program=" and an empty separate argument. The optional
  // keeps an empty path apart from an option that was not given, which selects the default.
  if (program && program->empty()) return UsageError("--program needs a path");
  return Check(AsTheProgramSeesIt(program ? *program : DefaultProgram()));
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    // Goes to standard output, where the findings would have been, so a reader of that stream
    // still sees a FAIL line.
    Write(stdout, std::string("FAIL the check itself failed: ") + failure.what() + "\n");
    return kProblem;
  }
}
