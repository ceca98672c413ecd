#include "system_call_filter.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace confinement {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kUnderSanitizers = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kUnderSanitizers = true;
#else
constexpr bool kUnderSanitizers = false;
#endif
#else
constexpr bool kUnderSanitizers = false;
#endif

// What a process that answers one request from open descriptors needs once
// its request is read: memory, reading files it may open and writing its
// open descriptors, waiting on them, locking the database file (fcntl),
// finding its own path, time, randomness, its own signals, ending.
// Opening, mmap, mprotect and tgkill are added with argument checks.
constexpr const char* kBaseCalls[] = {
    "read", "readv", "pread64", "preadv", "write", "writev", "close", "lseek",
    "fstat", "newfstatat", "stat", "lstat", "statx", "access", "faccessat", "faccessat2",
    "readlink", "readlinkat", "getcwd", "fcntl",
    "poll", "ppoll",
    "brk", "munmap", "mremap", "madvise", "futex",
    "clock_gettime", "clock_getres", "gettimeofday", "time", "nanosleep", "clock_nanosleep",
    "getrandom", "getpid", "gettid", "getuid", "geteuid", "getgid", "getegid",
    "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "restart_syscall", "sched_yield",
    "exit", "exit_group",
};

// What the sanitizer runtimes do at exit: LeakSanitizer stops the process
// in a helper thread made with clone, which attaches with ptrace and reads
// the threads and maps under /proc; the reports go to standard error. No
// program is run and nothing is opened for writing even so.
constexpr const char* kSanitizerCalls[] = {
    "clone", "ptrace", "wait4", "waitpid", "prctl", "getdents64", "sigaltstack", "sched_getaffinity",
    "getppid", "kill", "tkill", "getrlimit", "prlimit64", "setrlimit", "pipe", "pipe2", "dup", "dup2",
    "arch_prctl", "set_robust_list", "rseq", "uname", "sysinfo",
};

// Flags that make an open write, create or truncate.
constexpr scmp_datum_t kWritingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;

struct TFilterReleaser {
  void operator()(void* filter) const noexcept { seccomp_release(filter); }
};
using TFilterPtr = std::unique_ptr<void, TFilterReleaser>;

bool Allow(scmp_filter_ctx filter, const char* name) {
  const int call = seccomp_syscall_resolve_name(name);
  return call == __NR_SCMP_ERROR || seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
}

}  // namespace

bool ApplySystemCallFilter(const TAllowance& allowance) noexcept {
  // Refused calls fail with EPERM rather than ending the process: a handler
  // whose attempt is refused fails like any other, and the request still
  // gets its well-formed failure answer.
  // The filter needs nothing past the first seccomp interface (3.5), loaded
  // through prctl: saying so spares the library's probing of the kernel,
  // nine calls a process.
  seccomp_api_set(1);
  const TFilterPtr owner(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  scmp_filter_ctx filter = owner.get();
  if (filter == nullptr) return false;
  // Confine has set no_new_privs already.
  bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) == 0;
  for (const char* name : kBaseCalls) ok = ok && Allow(filter, name);
  if constexpr (kUnderSanitizers) {
    for (const char* name : kSanitizerCalls) ok = ok && Allow(filter, name);
  }
  for (const std::string& name : allowance.ExtraCalls) ok = ok && Allow(filter, name.c_str());
  if (allowance.OpensFiles || kUnderSanitizers) {
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                                SCMP_A2(SCMP_CMP_MASKED_EQ, kWritingFlags, 0)) == 0;
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(open), 1,
                                SCMP_A1(SCMP_CMP_MASKED_EQ, kWritingFlags, 0)) == 0;
  }
  // No memory becomes executable: code cannot be brought in after start-up.
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mmap), 1,
                              SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(mprotect), 1,
                              SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)) == 0;
  // Signals only to itself (abort raises SIGABRT through tgkill).
  const auto self = static_cast<scmp_datum_t>(::getpid());
  ok = ok && seccomp_rule_add(filter, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, SCMP_A0(SCMP_CMP_EQ, self)) == 0;
  // A tree of comparisons instead of a list: each call is found in a few
  // steps whatever its place.
  ok = ok && seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2) == 0;
  return ok && seccomp_load(filter) == 0;
}

}  // namespace confinement
