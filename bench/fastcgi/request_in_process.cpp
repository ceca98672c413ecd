// request_in_process: serves one case of cases.tsv many times in one
// process over the application's own request path, as a FastCGI process
// does (a fresh web module for each request, the database connections kept
// between requests, a read snapshot of its own for each, its heap kept between
// requests), with the channels held in memory; and the same case as CGI processes beside it.
//
//   request_in_process time PROGRAM CASES NAME COUNT CGI_COUNT
//       serves the case NAME of the file CASES COUNT times in process and
//       runs the installed CGI program PROGRAM CGI_COUNT times with the
//       case's exact environment and body; every answer must equal the
//       first (but for a cookie's expiry, which moves with the clock), and
//       the first in process must equal the CGI program's. Prints
//         NAME in_us MIN MAX cgi_us MIN MAX ratio R
//       the wall time per request in microseconds, the median of five equal
//       rounds with the fastest and slowest round, and the ratio of the
//       medians.
//   request_in_process count CASES NAME COUNT
//       serves the case COUNT times in process and checks the answers, no
//       timing and no CGI process: for callgrind, where one run of COUNT
//       minus one run of 1, divided by COUNT - 1, gives the instructions of
//       one request.
//
// Exit code 1 when an answer differs or is empty.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "bench_case.h"
#include "data/process_connections.h"
#include "main.h"
#include "support/memory_channels.h"
#include "web/serving_heap.h"
#include "web/web_application.h"

namespace {

// One request in process, then what a FastCGI process does after each: the
// module released, the request's snapshots ended.
std::string ServeInProcess(const bench_case::Case& c) {
  const talvinor::TEnvironmentList environment(c.env);
  talvinor::TBytesInput input(c.body);
  talvinor::TBytesOutput output;
  talvinor::Application.Run(environment, input, output);
  talvinor::Application.ReleaseWebModule();
  talvinor::EndRequestSnapshots();
  return output.Bytes();
}

struct Rounds {
  double median = 0;
  double min = 0;
  double max = 0;
};

// Five equal rounds of once; false (with a message) when an answer differs
// from steady.
bool Time(const std::function<std::string()>& once, const std::string& steady, long count, const std::string& what,
          Rounds& rounds) {
  std::vector<double> times;
  const long per_round = std::max(1L, count / 5);
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < per_round; ++i) {
      if (bench_case::Steady(once()) != steady) {
        std::cerr << what << ": answer " << i << " of round " << round << " differs from the first\n";
        return false;
      }
    }
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    times.push_back(spent.count() / static_cast<double>(per_round));
  }
  std::sort(times.begin(), times.end());
  rounds = {times[2], times[0], times[4]};
  return true;
}

int Usage() {
  std::cerr << "usage: request_in_process time PROGRAM CASES NAME COUNT CGI_COUNT\n"
               "       request_in_process count CASES NAME COUNT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool timing = !args.empty() && args[0] == "time";
  if (timing ? args.size() != 6 : (args.size() != 4 || args[0] != "count")) return Usage();
  const std::string& cases = args[timing ? 2 : 1];
  const std::string& name = args[timing ? 3 : 2];
  const long count = std::stol(args[timing ? 4 : 3]);
  bench_case::Case c;
  if (!bench_case::ReadCase(cases, name, c)) {
    std::cerr << "no case " << name << " in " << cases << "\n";
    return 2;
  }

  using talvinor::Application;
  // The heap as a FastCGI process keeps it: the figures are those of one.
  talvinor::KeepHeapBetweenRequests();
  talvinor::UseReadOnlyEngineFiles();
  Application.Initialize();
  Application.RegisterWebModuleClass<talvinor::TCustomerInfoModule>();
  talvinor::KeepConnectionsBetweenRequests();

  const std::string first = ServeInProcess(c);
  const std::string steady = bench_case::Steady(first);
  if (first.empty()) {
    std::cerr << name << ": no answer in process\n";
    return 1;
  }
  int status = 0;
  if (!timing) {
    for (long i = 1; i < count && status == 0; ++i) {
      if (bench_case::Steady(ServeInProcess(c)) != steady) {
        std::cerr << name << ": answer " << i << " differs from the first\n";
        status = 1;
      }
    }
  } else {
    const std::string& program = args[1];
    const std::string cgi_first = bench_case::RunCgi(program, c);
    if (bench_case::Steady(cgi_first) != steady) {
      std::cerr << name << ": the answer in process differs from " << program << "'s\n";
      status = 1;
    }
    Rounds in_process;
    Rounds cgi;
    if (status == 0 && Time([&] { return ServeInProcess(c); }, steady, count, name + " in process", in_process) &&
        Time([&] { return bench_case::RunCgi(program, c); }, steady, std::stol(args[5]), name + " cgi", cgi)) {
      std::printf("%s in_us %.2f %.2f %.2f cgi_us %.1f %.1f %.1f ratio %.1f\n", name.c_str(), in_process.median,
                  in_process.min, in_process.max, cgi.median, cgi.min, cgi.max, cgi.median / in_process.median);
    } else {
      status = 1;
    }
  }
  talvinor::CloseKeptConnections();
  return status;
}
