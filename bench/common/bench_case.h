#pragma once
// A case of cases.tsv and the CGI run of it, shared by the benchmark
// programs (header only, so the scripts that compile one source file by
// hand need nothing more).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bench_case {

// The case's exact environment and its request body.
struct Case {
  std::vector<std::pair<std::string, std::string>> env;
  std::string body;
};

// Reads the case NAME of the file CASES; false when there is none.
inline bool ReadCase(const std::string& cases, const std::string& name, Case& c) {
  std::ifstream file(cases);
  const std::string folder = cases.substr(0, cases.rfind('/') + 1);
  for (std::string line; std::getline(file, line);) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    if (fields.size() < 3 || fields[0] != name) continue;
    if (fields[2] != "-") {
      std::ifstream body(folder + fields[2], std::ios::binary);
      c.body.assign(std::istreambuf_iterator<char>(body), {});
    }
    for (std::size_t i = 3; i < fields.size(); ++i) {
      const std::size_t equals = fields[i].find('=');
      c.env.emplace_back(fields[i].substr(0, equals), fields[i].substr(equals + 1));
    }
    return true;
  }
  return false;
}

// One CGI request: a fresh process with exactly the case's environment.
// Empty when the process cannot be started.
inline std::string RunCgi(const std::string& program, const Case& c) {
  const int in = ::memfd_create("body", MFD_CLOEXEC);
  if (::write(in, c.body.data(), c.body.size()) != static_cast<ssize_t>(c.body.size())) return {};
  ::lseek(in, 0, SEEK_SET);
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  std::vector<std::string> texts;
  for (const auto& [name, value] : c.env) texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  std::string answer;
  char buffer[65536];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  ::close(in);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return answer;
}

// The answer with a cookie's expiry blanked: the home page's moves with the
// clock.
inline std::string Steady(std::string answer) {
  const std::size_t at = answer.find("expires=");
  if (at != std::string::npos) answer.erase(at + 8, answer.find('\r', at) - (at + 8));
  return answer;
}

}  // namespace bench_case
