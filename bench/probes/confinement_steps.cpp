// confinement_steps RUNS PROGRAM...: each program's confinement step by
// step, timed inside fresh processes. Every PROGRAM is a confinement_steps
// binary (from this build or another one, to set two side by side); each
// runs RUNS times as Talvinor confines itself for a request and as Pindrel
// does, all of them taking turns in every round. Prints medians and
// quartiles in microseconds of the whole confinement and of its parts,
// told apart by the kernel calls that start and end them (this program is
// linked with the confinement's prctl and syscall calls routed through
// timing wrappers): making the allowance, no_new_privs, the file rules
// (Landlock, with the opens of the paths) and the system call filter; and
// the time from the child's last instruction to its parent's wait
// returning. The database is TALVINOR_ALIAS_DBDEMOS as given. A third mode,
// floor, confines as the confined floor of the CGI benchmarks does (the
// least the kernel offers: common/confined_floor.h, its one rule for the
// database's folder), so that what the programs add over it is measured in
// the same run.
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "confined_floor.h"
#include "process_confinement.h"
#include "request_confinement.h"

namespace {

// The moments of one confinement, in the order they come.
enum TMoment { kStart, kPrivsCall, kPrivsSet, kFilterCall, kFilterSet, kEnd, kExitAt, kMoments };
constexpr int kSharedFd = 3;
std::int64_t* moments = nullptr;

std::int64_t Now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void Mark(TMoment moment) {
  if (moments != nullptr) moments[moment] = Now();
}

int Child(const std::string& mode) {
  void* shared = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, kSharedFd, 0);
  if (shared == MAP_FAILED) return 1;
  moments = static_cast<std::int64_t*>(shared);
  Mark(kStart);
  if (mode == "talvinor") {
    talvinor::ConfineToRequest();
  } else if (mode == "pindrel") {
    confinement::TAllowance allowance;
    allowance.OpensFiles = false;
    confinement::Confine(allowance);
  } else if (mode == "floor") {
    const char* database = std::getenv("TALVINOR_ALIAS_DBDEMOS");
    std::string folder = database != nullptr ? database : "/";
    folder.erase(std::min(folder.size(), std::max<std::size_t>(folder.rfind('/'), 1)));
    FloorConfine(folder.c_str());
  } else {
    return 1;
  }
  Mark(kEnd);
  Mark(kExitAt);
  ::syscall(SYS_exit_group, 0);
  return 0;
}

struct TVariant {
  std::string program;
  std::string mode;
  std::vector<std::int64_t> parts[6];
};

void Print(std::vector<std::int64_t>& values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  std::printf(" %6.1f [%5.1f-%5.1f]", static_cast<double>(values[n / 2]) / 1000.0,
              static_cast<double>(values[n / 4]) / 1000.0, static_cast<double>(values[3 * n / 4]) / 1000.0);
}

}  // namespace

// The confinement's kernel calls, timed: no_new_privs is set through prctl,
// the filter loaded through the seccomp call (or prctl before it).
extern "C" {
long __real_syscall(long number, ...);  // NOLINT: the linker's name
int __real_prctl(int option, ...);      // NOLINT

long __wrap_syscall(long number, ...) {  // NOLINT
  va_list list;
  va_start(list, number);
  long a[6];
  for (long& argument : a) argument = va_arg(list, long);
  va_end(list);
  const bool filter = number == SYS_seccomp;
  if (filter) Mark(kFilterCall);
  const long result = __real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
  if (filter) Mark(kFilterSet);
  return result;
}

int __wrap_prctl(int option, ...) {  // NOLINT
  va_list list;
  va_start(list, option);
  unsigned long a[4];
  for (unsigned long& argument : a) argument = va_arg(list, unsigned long);
  va_end(list);
  if (option == PR_SET_NO_NEW_PRIVS) Mark(kPrivsCall);
  if (option == PR_SET_SECCOMP) Mark(kFilterCall);
  const int result = __real_prctl(option, a[0], a[1], a[2], a[3]);
  if (option == PR_SET_NO_NEW_PRIVS) Mark(kPrivsSet);
  if (option == PR_SET_SECCOMP) Mark(kFilterSet);
  return result;
}
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--child") == 0) return Child(argv[2]);
  const int runs = argc > 2 ? std::atoi(argv[1]) : 0;
  if (runs <= 0) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM...\n", argv[0]);
    return 2;
  }
  std::vector<TVariant> variants;
  for (const char* mode : {"talvinor", "pindrel", "floor"}) {
    for (int i = 2; i < argc; ++i) variants.push_back({argv[i], mode, {}});
  }
  const int fd = ::memfd_create("confinement_steps", 0);
  if (fd < 0 || ::ftruncate(fd, 4096) != 0 || ::dup2(fd, kSharedFd) != kSharedFd) return 1;
  void* shared = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, kSharedFd, 0);
  if (shared == MAP_FAILED) return 1;
  auto* slots = static_cast<std::int64_t*>(shared);
  for (int round = 0; round < runs; ++round) {
    for (std::size_t turn = 0; turn < variants.size(); ++turn) {
      TVariant& v = variants[(turn + static_cast<std::size_t>(round)) % variants.size()];
      std::memset(slots, 0, kMoments * sizeof *slots);
      const pid_t pid = ::fork();
      if (pid == 0) {
        char child[] = "--child";
        char* child_argv[] = {v.program.data(), child, v.mode.data(), nullptr};
        ::execv(v.program.c_str(), child_argv);
        ::_exit(127);
      }
      int status = 0;
      if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 1;
      const std::int64_t waited = Now();
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || slots[kEnd] == 0) {
        std::fprintf(stderr, "confinement_steps: %s %s failed\n", v.program.c_str(), v.mode.c_str());
        return 1;
      }
      // A step the kernel was not asked for counts 0.
      const std::int64_t privs_set = slots[kPrivsSet] != 0 ? slots[kPrivsSet] : slots[kStart];
      const std::int64_t privs_call = slots[kPrivsCall] != 0 ? slots[kPrivsCall] : slots[kStart];
      const std::int64_t filter_call = slots[kFilterCall] != 0 ? slots[kFilterCall] : slots[kEnd];
      const std::int64_t filter_set = slots[kFilterSet] != 0 ? slots[kFilterSet] : slots[kEnd];
      v.parts[0].push_back(slots[kEnd] - slots[kStart]);
      v.parts[1].push_back(privs_call - slots[kStart]);
      v.parts[2].push_back(privs_set - privs_call);
      v.parts[3].push_back(filter_call - privs_set);
      v.parts[4].push_back(filter_set - filter_call);
      v.parts[5].push_back(waited - slots[kExitAt]);
    }
  }
  std::printf("%d fresh processes per line, taking turns; median [quartiles] in us\n", runs);
  std::printf("%-9s %-40s %20s %20s %20s %20s %20s %20s\n", "mode", "program", "whole", "allowance", "nnp", "files",
              "filter", "exit");
  for (TVariant& v : variants) {
    std::printf("%-9s %-40s", v.mode.c_str(),
                v.program.substr(v.program.size() > 40 ? v.program.size() - 40 : 0).c_str());
    for (auto& part : v.parts) Print(part);
    std::printf("\n");
  }
  return 0;
}
