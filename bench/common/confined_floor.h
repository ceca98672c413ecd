/* The least confinement a confined program can apply, shared by the confined
 * floor (cgi_floor.c built with -DANSWER_CONFINED) and the floor mode of
 * probes/confinement_steps.cpp: no_new_privs, a Landlock domain of one read
 * rule governing all that the kernel's ABI governs, and a system call filter
 * that allows write and exit_group: seven instructions, after a load of an
 * argument that spares the kernel its walk ahead over every call number
 * (some 20 us for seven instructions, measured by probes/kernel_costs.c as
 * filter-7 against filter-8-load). What a confined program costs beyond it
 * is its own. C, so that both a C and a C++ program include it; a C program
 * defines _GNU_SOURCE before its first include. */
#ifndef BENCH_COMMON_CONFINED_FLOOR_H
#define BENCH_COMMON_CONFINED_FLOOR_H

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

/* The ruleset attribute up to ABI 6 (the system header may be older). */
struct FloorRulesetAttribute {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};

/* One read rule for rule_path: every access ABI 6 governs (files up to device
 * ioctls, abstract sockets and signals outside the domain), else ABI 1's, is
 * refused beyond it. */
static inline void FloorRestrictFiles(const char* rule_path) {
  struct FloorRulesetAttribute attribute = {(1ULL << 16) - 1, 0, 3};
  int ruleset = (int)syscall(SYS_landlock_create_ruleset, &attribute, sizeof attribute, 0);
  if (ruleset < 0) {
    attribute.handled_access_fs = (1ULL << 13) - 1;
    ruleset = (int)syscall(SYS_landlock_create_ruleset, &attribute,
                           offsetof(struct FloorRulesetAttribute, handled_access_net), 0);
  }
  if (ruleset < 0) return;
  const int target = open(rule_path, O_PATH | O_CLOEXEC);
  if (target >= 0) {
    struct landlock_path_beneath_attr rule = {LANDLOCK_ACCESS_FS_READ_FILE, (int32_t)target};
    syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    close(target);
  }
  syscall(SYS_landlock_restrict_self, ruleset, 0);
  close(ruleset);
}

static inline void FloorFilterCalls(void) {
  struct sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args)),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 2, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog whole = {(unsigned short)(sizeof program / sizeof program[0]), program};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &whole) != 0)
    prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &whole, 0, 0);
}

/* The whole floor confinement; nothing when no_new_privs cannot be set. */
static inline void FloorConfine(const char* rule_path) {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return;
  FloorRestrictFiles(rule_path);
  FloorFilterCalls();
}

#endif
