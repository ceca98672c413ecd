#pragma once
// Runs the staged talvinor-check as an operator runs it, and the lines its
// whole output is made of, for the tests of the tool.
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_access_rules.h"
#include "support/temp_folder.h"
#include "system_call_filter.h"

namespace check_tool {

using testing_support::TempFolder;

constexpr int kNobody = 65534;

inline std::string Canonical(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

inline const std::string kStage = Canonical(TEST_BINARY_DIR "/stage");
inline const std::string kTool = kStage + "/bin/talvinor-check";
inline const std::string kPrograms = kStage + "/lib/cgi-bin";
inline const std::string kSample = kPrograms + "/../../share/talvinor/dbdemos.sqlite";

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct ToolRun {
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string folder = "/";  // the folder it is started in
  int user = -1;             // run as this user and group (the caller must be root)
};

inline ToolRun WithEnv(std::vector<std::string> env, std::string folder = "/") {
  ToolRun run;
  run.env = std::move(env);
  run.folder = std::move(folder);
  return run;
}

inline ToolRun WithArgs(std::vector<std::string> args) {
  ToolRun run;
  run.args = std::move(args);
  return run;
}

struct ToolResult {
  std::string out;
  std::string err;
  int exit_code = -1;
};

// Runs the staged tool with exactly run.env, standard output and error each
// into a file.
inline ToolResult RunTool(const ToolRun& run) {
  const TempFolder capture("check-output");
  const std::string out = capture / "out", err = capture / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(126);
    if (run.user >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(run.user)) != 0 ||
                          ::setuid(static_cast<uid_t>(run.user)) != 0)) {
      ::_exit(126);
    }
    if (::chdir(run.folder.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv = {const_cast<char*>(kTool.c_str())};
    for (const std::string& arg : run.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : run.env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    ::execve(kTool.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ToolResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

// The confinement lines for this kernel, which the tool asks with the same
// probes, and how many of them are warnings.
struct ConfinementLines {
  std::string text;
  int warnings = 0;
};

inline ConfinementLines KernelConfinement() {
  ConfinementLines lines;
  if (confinement::SystemCallFilterAvailable()) {
    lines.text += "ok   confinement: system call filter (seccomp) available\n";
  } else {
    lines.text += "warn confinement: no system call filter (seccomp): the programs run without one\n";
    ++lines.warnings;
  }
  if (const int abi = confinement::FileAccessAbi(); abi > 0) {
    lines.text += "ok   confinement: file access rules (Landlock) ABI " + std::to_string(abi) + "\n";
  } else {
    lines.text += "warn confinement: no file access rules (Landlock): the programs run without them\n";
    ++lines.warnings;
  }
  return lines;
}

inline std::string Counted(int n, const std::string& what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// The lines of the stage's programs.
inline const std::string kStagePrograms = "ok   program talvinor: " + kPrograms + "/talvinor: executable\n" +
                                          "ok   program pindrel: " + kPrograms + "/pindrel: executable\n";

// The whole output: the header, the warning of a check run as root (when
// the tool runs as the caller and the caller is root), the programs, lines
// (the alias's and the variables'), the kernel's confinement, and the
// summary of problems and warnings (the kernel's warnings added).
inline std::string Expected(const std::string& lines, int problems, int warnings,
                            const std::string& programs = kStagePrograms, bool as_caller = true) {
  const ConfinementLines kernel = KernelConfinement();
  warnings += kernel.warnings;
  std::string user;
  if (as_caller && ::geteuid() == 0) {
    user = "warn user: running as root, who may read what the server's user may not: run it as that user\n";
    ++warnings;
  }
  std::string summary;
  if (problems > 0) summary = Counted(problems, "problem");
  if (warnings > 0) summary += (summary.empty() ? "" : ", ") + Counted(warnings, "warning");
  if (summary.empty()) summary = "all well";
  return "talvinor-check " PROJECT_VERSION "\n" + user + programs + lines + kernel.text + summary + "\n";
}

// The lines of an alias whose database is readable and has every table.
inline std::string HealthyAlias(const std::string& path, const std::string& source) {
  const std::string head = "ok   alias DBDEMOS: ";
  return head + path + ", " + source + "\n" + head + "readable\n" + head + "a regular file, not in WAL journal mode\n" +
         head + "table CUSTOMER.DB found\n" + head + "table ORDERS found\n" + head + "table biolife.db found\n" + head +
         "table employee.db found\n";
}

inline const std::string kUnset = "the sample database beside the program (TALVINOR_ALIAS_DBDEMOS is unset)";
inline const std::string kFromVariable = "from TALVINOR_ALIAS_DBDEMOS";

// A loopback TCP port that nobody listens on: bound, then let go.
inline int UnusedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return 0;
  }
  ::close(fd);
  return ntohs(address.sin_port);
}

// An installation of the PostgreSQL-enabled program: its file and pindrel,
// which the check looks at but never runs.
struct ServerInstallation {
  TempFolder folder{"check-server", 0755};
  std::string programs = folder / "lib/cgi-bin";
  std::string program = programs + "/talvinor-postgresql";
  ServerInstallation() {
    std::filesystem::create_directories(programs);
    for (const std::string& name : {std::string("talvinor-postgresql"), std::string("pindrel")}) {
      WriteFile(programs + "/" + name, "a program the check does not run\n");
      ::chmod((programs + "/" + name).c_str(), 0755);
    }
  }
  std::string Lines() const {
    return "ok   program talvinor-postgresql: " + program + ": executable\nok   program pindrel: " + programs +
           "/pindrel: executable\n";
  }
};

// An alias naming a database on a server: the URI masked and where it came
// from, what its text shows, then, for the PostgreSQL-enabled program, the
// connection; no password in any line.

}  // namespace check_tool
