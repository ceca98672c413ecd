// fastcgi_requests: sends one request of bench/cases.tsv many times, for
// bench/fastcgi.sh.
//
//   fastcgi_requests fastcgi SOCKET CASES NAME COUNT ANSWER
//       sends the case NAME of the file CASES COUNT times, one after the
//       other, to the FastCGI application on the unix socket SOCKET; every
//       answer must be the first (but for a cookie's expiry, which moves with
//       the clock), which is written to the file ANSWER.
//   fastcgi_requests cgi PROGRAM CASES NAME COUNT ANSWER
//       runs PROGRAM as a CGI program COUNT times with the case's exact
//       environment and body, likewise.
//
// Prints the wall time per request in microseconds (the median of five equal
// rounds). Exit code 1 when an answer differs or a request fails.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/fastcgi_client.h"

namespace {

struct Case {
  testing_support::FastCgiVariables env;
  std::string body;
};

bool ReadCase(const std::string& cases, const std::string& name, Case& c) {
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
std::string RunCgi(const std::string& program, const Case& c) {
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
std::string Steady(std::string answer) {
  const std::size_t at = answer.find("expires=");
  if (at != std::string::npos) answer.erase(at + 8, answer.find('\r', at) - (at + 8));
  return answer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: fastcgi_requests fastcgi|cgi SOCKET|PROGRAM CASES NAME COUNT ANSWER\n";
    return 2;
  }
  const std::string mode = argv[1];
  const std::string target = argv[2];
  Case c;
  if (!ReadCase(argv[3], argv[4], c)) {
    std::cerr << "no case " << argv[4] << " in " << argv[3] << "\n";
    return 2;
  }
  const long count = std::max(5L, std::stol(argv[5]));
  auto once = [&]() -> std::string {
    if (mode == "cgi") return RunCgi(target, c);
    const testing_support::FastCgiAnswer answer = testing_support::SendFastCgi(target, c.env, c.body);
    return answer.ended ? answer.output : std::string();
  };
  const std::string first = once();
  const std::string steady = Steady(first);
  if (first.empty()) {
    std::cerr << argv[4] << ": no answer\n";
    return 1;
  }
  std::ofstream(argv[6], std::ios::binary) << first;
  std::vector<double> rounds;
  const long per_round = count / 5;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < per_round; ++i) {
      if (Steady(once()) != steady) {
        std::cerr << argv[4] << ": answer " << i << " of round " << round << " differs from the first\n";
        return 1;
      }
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    rounds.push_back(spent.count() / static_cast<double>(per_round));
  }
  std::sort(rounds.begin(), rounds.end());
  std::printf("%.1f\n", rounds[2]);
  return 0;
}
