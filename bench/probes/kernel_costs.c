/* kernel_costs RUNS [VARIANT...]: the kernel's fixed costs of confining a
 * fresh process on this machine, each variant timed inside RUNS fresh
 * processes (fork and exec of this static program), the variants taking
 * turns in every round. Prints per variant the median and quartiles, in
 * microseconds, of:
 *   step   the step itself (no_new_privs set beforehand where it needs it)
 *   a-d    its parts where it has any (Landlock: making the ruleset,
 *          opening the paths, adding their rules, restricting)
 *   call   one allowed system call afterwards (getppid, mean of 200)
 *   exit   from the child's last instruction to its parent's wait returning
 *   life   the whole process as its parent sees it, from fork to wait
 * Variants: none, nnp, filter-N (N instructions, ending in the kernel's walk
 * ahead over every call number), filter-N-load (the same length, starting
 * with an argument load that ends that walk), filter-N-far (as -load, each
 * comparison jumping to the end; N at most 256), landlock-K (K read rules).
 * Without VARIANT arguments every variant runs. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kSlotStep, kSlotA, kSlotB, kSlotC, kSlotD, kSlotCall, kSlotExitAt, kSlotLife, kSlots };
enum { kCalls = 200, kMaxFilter = 400 };
static const int kSharedFd = 3;

static int64_t Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void Fail(const char* what) {
  perror(what);
  exit(1);
}

/* A filter of length instructions that allows getppid and exit_group and
 * refuses the rest with EPERM; the instructions in between are comparisons
 * that match nothing, which the kernel's walk ahead runs for every call
 * number. With leading_load it starts with a load of the first argument,
 * which no walk ahead can decide. With far_jumps (and the leading load) each
 * comparison jumps, when it matches, to the last instruction, as a filter's
 * tests jump to its few answers at the end: the kernel's compiler then lays
 * out long jumps and runs more passes to settle their sizes. */
static unsigned short MakeFilter(struct sock_filter* program, int length, int leading_load, int far_jumps) {
  int n = 0;
  if (length == 1) {
    program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    return (unsigned short)n;
  }
  if (leading_load)
    program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[0]));
  program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
  for (unsigned filler = 5000; n < length - 4; ++filler) {
    const unsigned char to_end = far_jumps ? (unsigned char)(length - 2 - n) : 0;
    program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, filler, to_end, 0);
  }
  program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getppid, 2, 0);
  program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 1, 0);
  program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM);
  program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  return (unsigned short)n;
}

struct RulesetAttribute {
  uint64_t handled_access_fs, handled_access_net, scoped;
};

/* Paths that exist on any Debian system, in the order rules take them. */
static const char* const kRulePaths[] = {"/usr/share/zoneinfo",
                                         "/usr/lib/locale",
                                         "/etc/localtime",
                                         "/usr/share/locale/locale.alias",
                                         "/tmp",
                                         "/etc",
                                         "/usr/lib",
                                         "/var"};

static int64_t* shared;

/* Landlock with k read rules, as the programs make it: the ruleset for
 * everything the newest ABI governs, an O_PATH open and a rule per path,
 * then restricting the process. */
static void Landlock(int k) {
  const int64_t t0 = Now();
  struct RulesetAttribute attribute = {((1ULL << 16) - 1), 0, 3};
  int ruleset = (int)syscall(SYS_landlock_create_ruleset, &attribute, sizeof attribute, 0);
  if (ruleset < 0) {
    attribute.handled_access_fs = (1ULL << 13) - 1;
    ruleset =
        (int)syscall(SYS_landlock_create_ruleset, &attribute, offsetof(struct RulesetAttribute, handled_access_net), 0);
  }
  if (ruleset < 0) Fail("landlock_create_ruleset");
  const int64_t t1 = Now();
  int fds[8];
  for (int i = 0; i < k; ++i) {
    fds[i] = open(kRulePaths[i], O_PATH | O_CLOEXEC);
    if (fds[i] < 0) Fail(kRulePaths[i]);
  }
  const int64_t t2 = Now();
  for (int i = 0; i < k; ++i) {
    /* A file takes no right to list: told it is one, as the caller knows. */
    struct landlock_path_beneath_attr rule = {LANDLOCK_ACCESS_FS_READ_FILE, fds[i]};
    if (i != 2 && i != 3) rule.allowed_access |= LANDLOCK_ACCESS_FS_READ_DIR;
    if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) Fail("landlock_add_rule");
  }
  const int64_t t3 = Now();
  if (syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) Fail("landlock_restrict_self");
  const int64_t t4 = Now();
  for (int i = 0; i < k; ++i) close(fds[i]);
  close(ruleset);
  shared[kSlotA] = t1 - t0;
  shared[kSlotB] = t2 - t1;
  shared[kSlotC] = t3 - t2;
  shared[kSlotD] = t4 - t3;
  shared[kSlotStep] = t4 - t0;
}

static int Child(const char* variant) {
  shared = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, kSharedFd, 0);
  if (shared == MAP_FAILED) return 1;
  int length = 0, load = 0, rules = 0;
  char tail[16] = "";
  if (strcmp(variant, "none") == 0) {
    const int64_t t0 = Now();
    shared[kSlotStep] = Now() - t0;
  } else if (strcmp(variant, "nnp") == 0) {
    const int64_t t0 = Now();
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Fail("no_new_privs");
    shared[kSlotStep] = Now() - t0;
  } else if (sscanf(variant, "filter-%d%15s", &length, tail) >= 1 && length > 0 && length <= kMaxFilter) {
    const int far = strcmp(tail, "-far") == 0;
    if (far && length > 256) Fail("filter-N-far: N above 256");
    load = strcmp(tail, "-load") == 0 || far;
    struct sock_filter program[kMaxFilter];
    struct sock_fprog whole = {MakeFilter(program, length, load, far), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Fail("no_new_privs");
    const int64_t t0 = Now();
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &whole) != 0) Fail("seccomp");
    shared[kSlotStep] = Now() - t0;
  } else if (sscanf(variant, "landlock-%d", &rules) == 1 && rules >= 0 && rules <= 8) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) Fail("no_new_privs");
    Landlock(rules);
  } else {
    fprintf(stderr, "kernel_costs: unknown variant %s\n", variant);
    return 1;
  }
  const int64_t t0 = Now();
  for (int i = 0; i < kCalls; ++i) syscall(SYS_getppid);
  shared[kSlotCall] = Now() - t0;
  shared[kSlotExitAt] = Now();
  syscall(SYS_exit_group, 0);
  return 0;
}

static int Compare(const void* a, const void* b) {
  const int64_t x = *(const int64_t*)a, y = *(const int64_t*)b;
  return (x > y) - (x < y);
}

/* Sorts values and prints the median [first quartile-third quartile] in
 * microseconds, divided by per. */
static void Print(int64_t* values, int count, double per) {
  qsort(values, (size_t)count, sizeof *values, Compare);
  printf(" %7.2f [%6.2f-%6.2f]", (double)values[count / 2] / per / 1000.0, (double)values[count / 4] / per / 1000.0,
         (double)values[3 * count / 4] / per / 1000.0);
}

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "--child") == 0) return Child(argv[2]);
  static const char* const kAll[] = {
      "none",           "nnp",           "filter-1",   "filter-10",       "filter-10-load", "filter-50",
      "filter-50-load", "filter-50-far", "filter-100", "filter-100-load", "filter-300",     "filter-300-load",
      "landlock-0",     "landlock-1",    "landlock-3", "landlock-8"};
  const int runs = argc > 1 ? atoi(argv[1]) : 300;
  const char* const* variants = argc > 2 ? (const char* const*)argv + 2 : kAll;
  const int count = argc > 2 ? argc - 2 : (int)(sizeof kAll / sizeof *kAll);
  if (runs <= 0) {
    fprintf(stderr, "usage: %s RUNS [VARIANT...]\n", argv[0]);
    return 2;
  }
  const int fd = memfd_create("kernel_costs", 0);
  if (fd < 0 || ftruncate(fd, 4096) != 0 || dup2(fd, kSharedFd) != kSharedFd) Fail("memfd");
  int64_t* const slots = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, kSharedFd, 0);
  int64_t* const results = calloc((size_t)count * kSlots * (size_t)runs, sizeof *results);
  if (slots == MAP_FAILED || results == NULL) Fail("memory");
  char self[4096];
  const ssize_t self_size = readlink("/proc/self/exe", self, sizeof self - 1);
  if (self_size <= 0) Fail("/proc/self/exe");
  self[self_size] = 0;
  for (int round = 0; round < runs; ++round) {
    for (int turn = 0; turn < count; ++turn) {
      const int v = (turn + round) % count;
      memset(slots, 0, kSlots * sizeof *slots);
      const int64_t forked = Now();
      const pid_t pid = fork();
      if (pid == 0) {
        char* child_argv[] = {self, "--child", (char*)variants[v], NULL};
        execv(self, child_argv);
        _exit(127);
      }
      int status = 0;
      if (pid < 0 || waitpid(pid, &status, 0) != pid) Fail("waitpid");
      const int64_t waited = Now();
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "kernel_costs: %s failed\n", variants[v]);
        return 1;
      }
      int64_t* const row = results + ((size_t)v * kSlots) * (size_t)runs;
      for (int s = 0; s < kSlotExitAt; ++s) row[(size_t)s * (size_t)runs + (size_t)round] = slots[s];
      row[(size_t)kSlotExitAt * (size_t)runs + (size_t)round] = waited - slots[kSlotExitAt];
      row[(size_t)kSlotLife * (size_t)runs + (size_t)round] = waited - forked;
    }
  }
  printf("%d fresh processes per variant, taking turns; median [quartiles] in us\n", runs);
  printf("%-16s %24s %24s %24s %24s %24s %24s %24s %24s\n", "variant", "step", "a", "b", "c", "d", "call", "exit",
         "life");
  for (int v = 0; v < count; ++v) {
    printf("%-16s", variants[v]);
    int64_t* const row = results + ((size_t)v * kSlots) * (size_t)runs;
    for (int s = 0; s < kSlots; ++s) Print(row + (size_t)s * (size_t)runs, runs, s == kSlotCall ? kCalls : 1);
    printf("\n");
  }
  return 0;
}
