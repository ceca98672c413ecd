#include "filter_rules.h"

#include "under_sanitizers.h"

#include <fcntl.h>
#include <seccomp.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace confinement {
namespace {

// What a process that answers one request from open descriptors needs once
// its request is read: memory, reading files it may open and writing its
// open descriptors, waiting on them, locking the database file (fcntl),
// finding its own path, time, randomness, its own signals, ending.
// Opening, mmap, mprotect, tgkill (abort raises SIGABRT through it, to the
// process itself) and fcntl are added with argument checks.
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
    "exit",
    "exit_group",
};

// What a connection to a database server does once its socket is made:
// connecting it, sending and receiving (send and recv are calls of their own
// on some architectures only), asking whether the connection came about
// (SO_ERROR) and what its own end is, setting its options (TCP_NODELAY,
// SO_KEEPALIVE), and, for an encrypted connection, what the cryptography
// library asks of the system's memory (sysinfo). Waiting on it (poll,
// ppoll) and setting it non-blocking (fcntl) are in the base set.
constexpr const char* kServerCalls[] = {
    "connect", "sendto",     "recvfrom",   "sendmsg",     "recvmsg",     "send",
    "recv",    "getsockopt", "setsockopt", "getsockname", "getpeername", "sysinfo",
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

// Adds the number of the call name on this architecture; a name unknown, or
// known but not a call here (libseccomp gives those negative numbers), adds
// nothing.
void Add(std::vector<int>& calls, const char* name) {
  const int call = seccomp_syscall_resolve_name(name);
  if (call >= 0) calls.push_back(call);
}

bool Allow(scmp_filter_ctx filter, int call, std::initializer_list<scmp_arg_cmp> compares = {}) {
  return seccomp_rule_add_array(filter, SCMP_ACT_ALLOW, call, static_cast<unsigned>(compares.size()),
                                compares.begin()) == 0;
}

scmp_arg_cmp Compare(unsigned argument, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
  scmp_arg_cmp compare{};
  compare.arg = argument;
  compare.op = op;
  compare.datum_a = a;
  compare.datum_b = b;
  return compare;
}

// Allows call when its argument (counted from 0) has none of flags in its
// low 32 bits (the kernel reads these arguments as int).
bool AllowWithoutFlags(scmp_filter_ctx filter, int call, unsigned argument, scmp_datum_t flags) {
  return Allow(filter, call, {Compare(argument, SCMP_CMP_MASKED_EQ, flags, 0)});
}

// Allows call for every value of the low 32 bits of its argument but the
// excluded ones, [first, first + size) at a time: a rule compares an argument
// once, so the values are covered by aligned blocks, each one masked
// comparison (some 60 rules for two values).
bool AllowExcept(scmp_filter_ctx filter, int call, unsigned argument, std::span<const std::uint32_t> excluded,
                 std::uint64_t first = 0, std::uint64_t size = 1ULL << 32) {
  bool any = false;
  for (const std::uint32_t value : excluded) any = any || (value >= first && value < first + size);
  if (!any) {
    const auto mask = static_cast<scmp_datum_t>(~(size - 1) & 0xffffffffULL);
    return Allow(filter, call, {Compare(argument, SCMP_CMP_MASKED_EQ, mask, first)});
  }
  if (size == 1) return true;
  return AllowExcept(filter, call, argument, excluded, first, size / 2) &&
         AllowExcept(filter, call, argument, excluded, first + size / 2, size / 2);
}

}  // namespace

void TFilterReleaser::operator()(void* filter) const noexcept { seccomp_release(filter); }

TFilterPlan PlanFilter(const TAllowance& allowance, bool for_valgrind) {
  TFilterPlan plan;
  for (const char* name : kBaseCalls) Add(plan.plain, name);
  if constexpr (kUnderSanitizers) {
    for (const char* name : kSanitizerCalls) Add(plan.plain, name);
  }
  for (const std::string& name : allowance.ExtraCalls) Add(plan.plain, name.c_str());
  if (allowance.ServerConnections) {
    plan.server_connections = true;
    for (const char* name : kServerCalls) Add(plan.plain, name);
  }
  // The sanitizer runtimes and valgrind signal other processes of their own
  // (LeakSanitizer's helper, valgrind's threads).
  plan.checks_signals = !kUnderSanitizers && !for_valgrind;
  if (for_valgrind) {
    for (const char* name : kValgrindCalls) Add(plan.plain, name);
    for (const char* name : {"open", "openat", "mmap", "mprotect"}) Add(plan.plain, name);
    plan.checks_memory = false;
  } else {
    plan.opens_files = allowance.OpensFiles || kUnderSanitizers;
  }
  if (!plan.checks_signals) Add(plan.plain, "tgkill");
  return plan;
}

TFilterPtr BuildSystemCallFilter(const TAllowance& allowance, bool for_valgrind, int process_id) noexcept {
  // Refused calls fail with EPERM rather than ending the process: a handler
  // whose attempt is refused fails like any other, and the request still
  // gets its well-formed failure answer.
  TFilterPtr owner(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  scmp_filter_ctx filter = owner.get();
  if (filter == nullptr) return nullptr;
  TFilterPlan plan;
  try {
    plan = PlanFilter(allowance, for_valgrind);
  } catch (...) {
    return nullptr;
  }
  // Confine sets no_new_privs itself.
  bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, 0) == 0;
  for (const int call : plan.plain) ok = ok && Allow(filter, call);
  if (plan.opens_files) {
    ok = ok && AllowWithoutFlags(filter, SCMP_SYS(openat), 2, kWritingOpenFlags);
    ok = ok && AllowWithoutFlags(filter, SCMP_SYS(open), 1, kWritingOpenFlags);
  }
  if (plan.checks_memory) {
    // No memory becomes executable: code cannot be brought in after start-up.
    ok = ok && AllowWithoutFlags(filter, SCMP_SYS(mmap), 2, PROT_EXEC);
    ok = ok && AllowWithoutFlags(filter, SCMP_SYS(mprotect), 2, PROT_EXEC);
  }
  if (plan.checks_signals) {
    const auto id = static_cast<scmp_datum_t>(static_cast<std::uint32_t>(process_id));
    ok = ok && Allow(filter, SCMP_SYS(tgkill), {Compare(0, SCMP_CMP_MASKED_EQ, 0xffffffff, id)});
  }
  if (plan.server_connections) {
    // A stream socket of the family's own protocol (TCP for the internet
    // families): no datagram, raw, packet or netlink socket, no other
    // protocol over a stream.
    const auto type_mask = static_cast<scmp_datum_t>(~kServerSocketFlags);
    for (const std::uint32_t family : kServerSocketFamilies) {
      ok = ok && Allow(filter, SCMP_SYS(socket),
                       {Compare(0, SCMP_CMP_MASKED_EQ, 0xffffffff, family),
                        Compare(1, SCMP_CMP_MASKED_EQ, type_mask, SOCK_STREAM),
                        Compare(2, SCMP_CMP_MASKED_EQ, 0xffffffff, 0)});
    }
  }
  // fcntl with any command but the two that set an owner.
  ok = ok && AllowExcept(filter, SCMP_SYS(fcntl), 1, kOwnerCommands);
  // A tree of comparisons instead of a list: each call is found in a few
  // steps whatever its place.
  ok = ok && seccomp_attr_set(filter, SCMP_FLTATR_CTL_OPTIMIZE, 2) == 0;
  return ok ? std::move(owner) : nullptr;
}

}  // namespace confinement
