// fastcgi_requests: sends one request of cases.tsv many times, for
// fastcgi/one_process.sh, fastcgi/memory.sh and data/cache_compare.sh.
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
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "bench_case.h"
#include "support/fastcgi_client.h"

namespace {

using bench_case::Case;
using bench_case::RunCgi;
using bench_case::Steady;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::cerr << "usage: fastcgi_requests fastcgi|cgi SOCKET|PROGRAM CASES NAME COUNT ANSWER\n";
    return 2;
  }
  const std::string mode = argv[1];
  const std::string target = argv[2];
  Case c;
  if (!bench_case::ReadCase(argv[3], argv[4], c)) {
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
