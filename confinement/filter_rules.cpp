#include "filter_rules.h"

#include "under_sanitizers.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>

#include <cerrno>

namespace confinement {
namespace {

// What a process that answers one request from open descriptors needs once
// its request is read: memory, reading files it may open and writing its
// open descriptors, waiting on them, locking the database file (fcntl),
// finding its own path, time, randomness, its own signals, ending.
// Opening, mmap and mprotect are added with argument checks. tgkill
// (abort raises SIGABRT through it) is not limited to the process itself:
// the filter is made at build time, before any process id is known; from
// Landlock ABI 6 on, the kernel keeps signals inside the process's domain.
constexpr const char* kBaseCalls[] = {
    "read",
    "readv",
    "pread64",
    "preadv",
    "write",
    "writev",
    "close",
    "lseek",
    "fstat",
    "newfstatat",
    "stat",
    "lstat",
    "statx",
    "access",
    "faccessat",
    "faccessat2",
    "readlink",
    "readlinkat",
    "getcwd",
    "fcntl",
    "poll",
    "ppoll",
    "brk",
    "munmap",
    "mremap",
    "madvise",
    "futex",
    "clock_gettime",
    "clock_getres",
    "gettimeofday",
    "time",
    "nanosleep",
    "clock_nanosleep",
    "getrandom",
    "getpid",
    "gettid",
    "getuid",
    "geteuid",
    "getgid",
    "getegid",
    "rt_sigaction",
    "rt_sigprocmask",
    "rt_sigreturn",
    "restart_syscall",
    "sched_yield",
    "tgkill",
    "exit",
    "exit_group",
};

// What the sanitizer runtimes do at exit: LeakSanitizer stops the process
// in a helper thread made with clone, which attaches with ptrace and reads
// the threads (getdents) and maps under /proc; the reports go to standard
// error, which it asks whether it is a terminal (ioctl). No program is run
// and nothing is opened for writing even so.
constexpr const char* kSanitizerCalls[] = {
    "clone",      "ptrace",    "wait4",       "waitpid",           "prctl",   "getdents",
    "getdents64", "ioctl",     "sigaltstack", "sched_getaffinity", "getppid", "kill",
    "tkill",      "getrlimit", "prlimit64",   "setrlimit",         "pipe",    "pipe2",
    "dup",        "dup2",      "arch_prctl",  "set_robust_list",   "rseq",    "uname",
    "sysinfo",
};

// What valgrind does itself while the program runs: it translates the
// program into machine code of its own (executable memory), writes its
// profile or report (opened for writing) and removes the pipes it made for
// its debugger (unlink).
constexpr const char* kValgrindCalls[] = {"unlink", "unlinkat"};

// Flags that make an open write, create or truncate.
constexpr scmp_datum_t kWritingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC;

bool Allow(scmp_filter_ctx filter, const char* name) {
  const int call = seccomp_syscall_resolve_name(name);
  return call == __NR_SCMP_ERROR || seccomp_rule_add(filter, SCMP_ACT_ALLOW, call, 0) == 0;
}

// Allows call when its argument (counted from 0) has none of flags.
bool AllowWithoutFlags(scmp_filter_ctx filter, int call, unsigned argument, scmp_datum_t flags) {
  scmp_arg_cmp compare{};
  compare.arg = argument;
  compare.op = SCMP_CMP_MASKED_EQ;
  compare.datum_a = flags;
  compare.datum_b = 0;
  return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, 1, &compare) == 0;
}

}  // namespace

void TFilterReleaser::operator()(void* filter) const noexcept { seccomp_release(filter); }

TFilterPtr BuildSystemCallFilter(const TAllowance& allowance, bool for_valgrind) noexcept {
  // Refused calls fail with EPERM rather than ending the process: a handler
  // whose attempt is refused fails like any other, and the request still
  // gets its well-formed failure answer.
  TFilterPtr owner(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  scmp_filter_ctx filter = owner.get();
  if (filter == nullptr) return nullptr;
  // Confine sets no_new_privs itself.
  bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) == 0;
  for (const char* name : kBaseCalls) ok = ok && Allow(filter, name);
  if constexpr (kUnderSanitizers) {
    for (const char* name : kSanitizerCalls) ok = ok && Allow(filter, name);
  }
  try {
    for (const std::string& name : allowance.ExtraCalls) ok = ok && Allow(filter, name.c_str());
  } catch (...) {
    return nullptr;
  }
  if (for_valgrind) {
    for (const char* name : kValgrindCalls) ok = ok && Allow(filter, name);
    for (const char* name : {"open", "openat", "mmap", "mprotect"}) ok = ok && Allow(filter, name);
  } else {
    if (allowance.OpensFiles || kUnderSanitizers) {
      ok = ok && AllowWithoutFlags(filter, SCMP_SYS(openat), 2, kWritingFlags);
      ok = ok && AllowWithoutFlags(filter, SCMP_SYS(open), 1, kWritingFlags);
    }
    // No memory becomes executable: code cannot be brought in after start-up.
    ok = ok && AllowWithoutFlags(filter, SCMP_SYS(mmap), 2, PROT_EXEC);
    ok = ok && AllowWithoutFlags(filter, SCMP_SYS(mprotect), 2, PROT_EXEC);
  }
  // A tree of comparisons instead of a list: each call is found in a few
  // steps whatever its place.
  ok = ok && seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2) == 0;
  return ok ? std::move(owner) : nullptr;
}

}  // namespace confinement
