// Writes prebuilt_filters.h: the system call filters of the allowances
// without extra calls, as BPF programs ready to load, so that a CGI process
// does not make its filter anew.
//
// The programs are laid out here rather than by libseccomp, to be short: the
// kernel checks, translates and compiles a filter when it is loaded, some
// 0.1 us an instruction on top of 20 us. The call number picks a bit in a
// bitmap of the allowed calls, 32 calls to a word: a word holding three or
// more allowed calls costs three instructions, a call alone in its word one
// comparison; the few calls whose arguments are checked are sent to their
// checks first, and the words holding the calls a request makes most are
// tested first. libseccomp still makes the same filter from the same plan,
// and each program is run against it over every call number and a table of
// arguments before it is written: the two must decide every call alike.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "filter_rules.h"

namespace {

using confinement::TFilterPlan;

constexpr std::uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t kRefuse = SECCOMP_RET_ERRNO | EPERM;
// A call made for another architecture ends the thread, as libseccomp's
// filter does: the call numbers mean other calls there.
constexpr std::uint32_t kKill = SECCOMP_RET_KILL_THREAD;
// Stands for the process id until a process loads the program.
constexpr std::uint32_t kProcessIdPlaceholder = 4242;

constexpr std::uint32_t At(std::size_t offset) { return static_cast<std::uint32_t>(offset); }
constexpr std::uint32_t kNumberAt = At(offsetof(seccomp_data, nr));
constexpr std::uint32_t kArchitectureAt = At(offsetof(seccomp_data, arch));
constexpr std::uint32_t ArgumentAt(int i) { return At(offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(i)); }

// Where a jump goes: the next instruction skipped forward by skip, or a
// labelled instruction further on.
struct TTarget {
  int label = -1;
  int skip = 0;
};
constexpr TTarget kNext{};
constexpr TTarget Skip(int n) { return {-1, n}; }

enum TLabel {
  kAllowAt,
  kRefuseAt,
  kBitmapRefuseAt,
  kKillAt,
  kOpenAt,
  kOpenatAt,
  kMemoryAt,
  kSignalAt,
  kFcntlAt,
  kSocketAt,
  kLabels
};
constexpr TTarget To(TLabel label) { return {label, 0}; }

// A program being laid out; jumps to labels are resolved at the end.
class TProgram {
 public:
  void Statement(std::uint16_t code, std::uint32_t k) { Jump(code, k, kNext, kNext); }
  void Jump(std::uint16_t code, std::uint32_t k, TTarget yes, TTarget no) {
    code_.push_back({code, 0, 0, k});
    targets_.push_back({yes, no});
  }
  void Place(TLabel label) { labels_[label] = static_cast<int>(code_.size()); }
  std::size_t Size() const { return code_.size(); }

  // The program, or nothing when a jump goes back or too far.
  std::optional<std::vector<sock_filter>> Finish() const {
    std::vector<sock_filter> code = code_;
    for (std::size_t i = 0; i < code.size(); ++i) {
      if (BPF_CLASS(code[i].code) != BPF_JMP || BPF_OP(code[i].code) == BPF_JA) continue;
      for (int branch = 0; branch < 2; ++branch) {
        const TTarget target = branch == 0 ? targets_[i].first : targets_[i].second;
        int offset = target.skip;
        if (target.label >= 0) offset = labels_[target.label] - static_cast<int>(i) - 1;
        if (target.label >= 0 && labels_[target.label] < 0) return std::nullopt;
        if (offset < 0 || offset > 255) return std::nullopt;
        (branch == 0 ? code[i].jt : code[i].jf) = static_cast<std::uint8_t>(offset);
      }
    }
    return code;
  }

 private:
  std::vector<sock_filter> code_;
  std::vector<std::pair<TTarget, TTarget>> targets_;
  int labels_[kLabels] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

int Number(const char* name) { return seccomp_syscall_resolve_name(name); }

// The calls a request makes most once it is confined, the commonest first
// (counted with strace over the benchmark's requests: reading the database's
// pages, looking at its files, the heap, closing, the process id the engine
// asks for, writing the answer).
constexpr const char* kCommonCalls[] = {"pread64", "newfstatat", "brk", "close", "getpid", "write"};
// A request that reads a database server waits on its connection, receives
// and sends rather than reading pages (counted with strace as above).
constexpr const char* kCommonServerCalls[] = {"recvfrom", "poll", "sendto", "brk", "close", "getpid", "write"};

// The bitmap's words in the order they are tested: those holding a common
// call first, in the order of their commonest, then the others by number,
// so that the common calls are decided after the fewest instructions. The
// order changes no decision.
std::vector<std::uint32_t> WordsInOrder(const std::map<std::uint32_t, std::vector<int>>& words, bool server) {
  std::vector<std::uint32_t> order;
  std::vector<const char*> common(std::begin(kCommonCalls), std::end(kCommonCalls));
  if (server) common.assign(std::begin(kCommonServerCalls), std::end(kCommonServerCalls));
  for (const char* name : common) {
    const int call = Number(name);
    if (call < 0) continue;
    const std::uint32_t index = static_cast<std::uint32_t>(call) >> 5;
    if (words.count(index) != 0 && std::find(order.begin(), order.end(), index) == order.end()) order.push_back(index);
  }
  for (const auto& [index, calls] : words) {
    if (std::find(order.begin(), order.end(), index) == order.end()) order.push_back(index);
  }
  return order;
}

struct TLaidOut {
  std::vector<sock_filter> program;
  std::size_t process_id_at = 0;  // the size of the program when there is none
};

std::optional<TLaidOut> LayOut(const TFilterPlan& plan) {
  TProgram p;
  // First, a load of an argument: when a filter is attached, the kernel runs
  // it ahead for every call number (some 900) to find the calls it allows
  // whatever their arguments, at 3-4 ns an instruction run; an argument
  // load ends that walk at once for every number. Deciding calls ahead
  // would spare each of them 0.02-0.05 us later, 3-8 us over a request's
  // calls, less than even the shortest walk through the checks of the
  // architecture and the number below (some 10 us).
  p.Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentAt(0));
  p.Statement(BPF_LD | BPF_W | BPF_ABS, kArchitectureAt);
  p.Jump(BPF_JMP | BPF_JEQ | BPF_K, seccomp_arch_native(), kNext, To(kKillAt));
  p.Statement(BPF_LD | BPF_W | BPF_ABS, kNumberAt);
#if defined(__x86_64__)
  // x32 calls have this bit set: the thread ends, but for -1, the number a
  // tracer gives a call it skips, which is refused like any unknown call.
  p.Jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, kNext, Skip(1));
  p.Jump(BPF_JMP | BPF_JEQ | BPF_K, 0xffffffff, To(kBitmapRefuseAt), To(kKillAt));
#endif
  std::vector<int> checked;
  const auto dispatch = [&](const char* name, TLabel label) {
    const int call = Number(name);
    if (call == __NR_SCMP_ERROR) return;
    checked.push_back(call);
    p.Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), To(label), kNext);
  };
  // The commonest first: a request takes and gives back the database's read
  // locks with fcntl some ten times, opens a few files, rarely maps memory,
  // and signals itself only to abort.
  dispatch("fcntl", kFcntlAt);
  if (plan.opens_files) dispatch("openat", kOpenatAt);
  if (plan.checks_memory) {
    dispatch("mmap", kMemoryAt);
    dispatch("mprotect", kMemoryAt);
  }
  if (plan.opens_files) dispatch("open", kOpenAt);
  if (plan.checks_signals) dispatch("tgkill", kSignalAt);
  // A connection makes its socket once, and then sends and receives.
  if (plan.server_connections) dispatch("socket", kSocketAt);
  std::map<std::uint32_t, std::vector<int>> words;
  for (const int call : plan.plain) {
    if (call < 0) return std::nullopt;
    if (std::find(checked.begin(), checked.end(), call) != checked.end()) return std::nullopt;
    std::vector<int>& word = words[static_cast<std::uint32_t>(call) >> 5];
    if (std::find(word.begin(), word.end(), call) == word.end()) word.push_back(call);
  }
  // A call alone or with one other in its word: a comparison each.
  bool bitmap = false;
  for (const auto& [index, calls] : words) {
    if (calls.size() >= 3) {
      bitmap = true;
      continue;
    }
    for (const int call : calls)
      p.Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), To(kAllowAt), kNext);
  }
  if (bitmap) {
    // M[0] = 1 << (nr & 31), A = nr >> 5; then the word's bits.
    p.Statement(BPF_ALU | BPF_AND | BPF_K, 31);
    p.Statement(BPF_MISC | BPF_TAX, 0);
    p.Statement(BPF_LD | BPF_IMM, 1);
    p.Statement(BPF_ALU | BPF_LSH | BPF_X, 0);
    p.Statement(BPF_ST, 0);
    p.Statement(BPF_LD | BPF_W | BPF_ABS, kNumberAt);
    p.Statement(BPF_ALU | BPF_RSH | BPF_K, 5);
    for (const std::uint32_t index : WordsInOrder(words, plan.server_connections)) {
      const std::vector<int>& calls = words.at(index);
      if (calls.size() < 3) continue;
      std::uint32_t mask = 0;
      for (const int call : calls) mask |= 1U << (static_cast<std::uint32_t>(call) & 31);
      p.Jump(BPF_JMP | BPF_JEQ | BPF_K, index, kNext, Skip(2));
      p.Statement(BPF_LD | BPF_MEM, 0);
      p.Jump(BPF_JMP | BPF_JSET | BPF_K, mask, To(kAllowAt), To(kBitmapRefuseAt));
    }
  }
  p.Place(kBitmapRefuseAt);
  p.Statement(BPF_RET | BPF_K, kRefuse);
  TLaidOut laid_out;
  if (plan.opens_files) {
    p.Place(kOpenAt);
    p.Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentAt(1));
    p.Jump(BPF_JMP | BPF_JSET | BPF_K, confinement::kWritingOpenFlags, To(kRefuseAt), To(kAllowAt));
    p.Place(kOpenatAt);
    p.Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentAt(2));
    p.Jump(BPF_JMP | BPF_JSET | BPF_K, confinement::kWritingOpenFlags, To(kRefuseAt), To(kAllowAt));
  }
  if (plan.checks_memory) {
    p.Place(kMemoryAt);
    p.Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentAt(2));
    p.Jump(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, To(kRefuseAt), To(kAllowAt));
  }
  if (plan.checks_signals) {
    p.Place(kSignalAt);
    p.Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentAt(0));
    laid_out.process_id_at = p.Size();
    p.Jump(BPF_JMP | BPF_JEQ | BPF_K, kProcessIdPlaceholder, To(kAllowAt), To(kRefuseAt));
  }
  if (plan.server_connections) {
    p.Place(kSocketAt);
    p.Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentAt(0));
    for (std::size_t i = 0; i < std::size(confinement::kServerSocketFamilies); ++i) {
      const bool last = i + 1 == std::size(confinement::kServerSocketFamilies);
      const int to_type = static_cast<int>(std::size(confinement::kServerSocketFamilies) - i - 1);
      p.Jump(BPF_JMP | BPF_JEQ | BPF_K, confinement::kServerSocketFamilies[i], Skip(to_type),
             last ? To(kRefuseAt) : kNext);
    }
    p.Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentAt(1));
    p.Statement(BPF_ALU | BPF_AND | BPF_K, ~confinement::kServerSocketFlags);
    p.Jump(BPF_JMP | BPF_JEQ | BPF_K, SOCK_STREAM, kNext, To(kRefuseAt));
    p.Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentAt(2));
    p.Jump(BPF_JMP | BPF_JEQ | BPF_K, 0, To(kAllowAt), To(kRefuseAt));
  }
  p.Place(kFcntlAt);
  p.Statement(BPF_LD | BPF_W | BPF_ABS, ArgumentAt(1));
  for (std::size_t i = 0; i < std::size(confinement::kOwnerCommands); ++i) {
    const bool last = i + 1 == std::size(confinement::kOwnerCommands);
    p.Jump(BPF_JMP | BPF_JEQ | BPF_K, confinement::kOwnerCommands[i], To(kRefuseAt), last ? To(kAllowAt) : kNext);
  }
  p.Place(kRefuseAt);
  p.Statement(BPF_RET | BPF_K, kRefuse);
  p.Place(kAllowAt);
  p.Statement(BPF_RET | BPF_K, kAllow);
  p.Place(kKillAt);
  p.Statement(BPF_RET | BPF_K, kKill);
  std::optional<std::vector<sock_filter>> program = p.Finish();
  if (!program) return std::nullopt;
  laid_out.program = std::move(*program);
  if (!plan.checks_signals) laid_out.process_id_at = laid_out.program.size();
  return laid_out;
}

// What program answers for one call, as the kernel runs it; nothing when
// it is not a program the kernel would run.
std::optional<std::uint32_t> Run(const std::vector<sock_filter>& program, const seccomp_data& data) {
  std::uint32_t a = 0, x = 0, memory[BPF_MEMWORDS] = {};
  const auto word = [&](std::uint32_t at) -> std::optional<std::uint32_t> {
    if (at % 4 != 0 || at + 4 > sizeof data) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&data) + at, 4);
    return value;
  };
  for (std::size_t pc = 0; pc < program.size(); ++pc) {
    const sock_filter& i = program[pc];
    const std::uint32_t operand = BPF_SRC(i.code) == BPF_X ? x : i.k;
    switch (BPF_CLASS(i.code)) {
      case BPF_LD:
        if (i.code == (BPF_LD | BPF_W | BPF_ABS)) {
          const std::optional<std::uint32_t> value = word(i.k);
          if (!value) return std::nullopt;
          a = *value;
        } else if (i.code == (BPF_LD | BPF_IMM)) {
          a = i.k;
        } else if (i.code == (BPF_LD | BPF_MEM) && i.k < BPF_MEMWORDS) {
          a = memory[i.k];
        } else {
          return std::nullopt;
        }
        break;
      case BPF_ST:
        if (i.k >= BPF_MEMWORDS) return std::nullopt;
        memory[i.k] = a;
        break;
      case BPF_MISC:
        if (BPF_MISCOP(i.code) == BPF_TAX) {
          x = a;
        } else {
          a = x;
        }
        break;
      case BPF_ALU:
        switch (BPF_OP(i.code)) {
          case BPF_AND: a &= operand; break;
          case BPF_OR: a |= operand; break;
          case BPF_LSH: a = operand < 32 ? a << operand : 0; break;
          case BPF_RSH: a = operand < 32 ? a >> operand : 0; break;
          case BPF_ADD: a += operand; break;
          case BPF_SUB: a -= operand; break;
          default: return std::nullopt;
        }
        break;
      case BPF_JMP: {
        bool taken = false;
        switch (BPF_OP(i.code)) {
          case BPF_JA: pc += i.k; continue;
          case BPF_JEQ: taken = a == operand; break;
          case BPF_JGT: taken = a > operand; break;
          case BPF_JGE: taken = a >= operand; break;
          case BPF_JSET: taken = (a & operand) != 0; break;
          default: return std::nullopt;
        }
        pc += taken ? i.jt : i.jf;
        break;
      }
      case BPF_RET: return i.k;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

// libseccomp's program of the same plan.
std::vector<sock_filter> Reference(const confinement::TAllowance& allowance, bool for_valgrind) {
  const confinement::TFilterPtr filter =
      confinement::BuildSystemCallFilter(allowance, for_valgrind, static_cast<int>(kProcessIdPlaceholder));
  if (filter == nullptr) return {};
  std::FILE* raw = std::tmpfile();
  std::vector<sock_filter> program;
  if (raw == nullptr) return {};
  if (seccomp_export_bpf(filter.get(), fileno(raw)) == 0) {
    std::rewind(raw);
    sock_filter instruction{};
    while (std::fread(&instruction, sizeof instruction, 1, raw) == 1) program.push_back(instruction);
  }
  std::fclose(raw);
  return program;
}

// Whether program decides every call as reference does: every call number
// of both architectures' ranges and beyond, with argument values on either
// side of every check.
bool SameDecisions(const std::vector<sock_filter>& program, const std::vector<sock_filter>& reference,
                   const char* name) {
  std::vector<std::uint32_t> numbers;
  for (std::uint32_t nr = 0; nr < 1100; ++nr) numbers.push_back(nr);
  for (std::uint32_t nr : {0x3fffffffU, 0x40000000U, 0x40000001U, 0x40000101U, 0x7fffffffU, 0xfffffffeU, 0xffffffffU})
    numbers.push_back(nr);
  const std::uint64_t id = kProcessIdPlaceholder;
  const std::uint64_t firsts[] = {id,
                                  id + 1,
                                  id | (1ULL << 32),
                                  0,
                                  AF_UNIX,
                                  AF_INET,
                                  AF_INET6,
                                  AF_NETLINK,
                                  AF_PACKET,
                                  AF_INET | (1ULL << 32),
                                  AF_UNIX + 0x100};
  const std::uint64_t values[] = {0,
                                  O_RDONLY | O_CLOEXEC,
                                  O_WRONLY,
                                  O_RDWR,
                                  O_CREAT,
                                  O_TRUNC,
                                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_DIRECTORY,
                                  O_WRONLY | (1ULL << 32),
                                  1ULL << 32,
                                  PROT_READ,
                                  PROT_READ | PROT_WRITE,
                                  PROT_EXEC,
                                  PROT_READ | PROT_EXEC,
                                  F_GETFD,
                                  F_SETLK,
                                  F_SETOWN,
                                  F_SETOWN - 1,
                                  F_SETOWN + 1,
                                  F_SETOWN_EX,
                                  F_SETOWN_EX - 1,
                                  F_SETOWN_EX + 1,
                                  F_SETOWN | (1ULL << 32),
                                  F_DUPFD_CLOEXEC,
                                  SOCK_STREAM,
                                  SOCK_STREAM | SOCK_CLOEXEC,
                                  SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                  SOCK_STREAM | 0x100,
                                  SOCK_STREAM | (1ULL << 32),
                                  SOCK_DGRAM,
                                  SOCK_DGRAM | SOCK_CLOEXEC,
                                  SOCK_RAW,
                                  SOCK_SEQPACKET,
                                  IPPROTO_TCP,
                                  IPPROTO_SCTP,
                                  0xffffffff,
                                  0xffffffffffffffffULL};
  for (const std::uint32_t arch : {seccomp_arch_native(), static_cast<std::uint32_t>(AUDIT_ARCH_I386)}) {
    for (const std::uint32_t nr : numbers) {
      for (const std::uint64_t first : firsts) {
        for (const std::uint64_t value : values) {
          // The third argument as the second, or 0 (a socket's protocol).
          for (const std::uint64_t third : {value, std::uint64_t{0}}) {
            seccomp_data data{};
            data.nr = static_cast<int>(nr);
            data.arch = arch;
            data.args[0] = first;
            data.args[1] = value;
            data.args[2] = third;
            const std::optional<std::uint32_t> ours = Run(program, data);
            const std::optional<std::uint32_t> theirs = Run(reference, data);
            if (ours && theirs && *ours == *theirs) continue;
            std::fprintf(stderr, "%s: call %u of architecture %x with %llx, %llx, %llx decided %x, libseccomp's %x\n",
                         name, nr, arch, static_cast<unsigned long long>(first), static_cast<unsigned long long>(value),
                         static_cast<unsigned long long>(third), ours.value_or(1), theirs.value_or(1));
            return false;
          }
        }
      }
    }
  }
  return true;
}

bool Write(std::FILE* out, const char* name, bool opens_files, bool for_valgrind = false, bool server = false) {
  confinement::TAllowance allowance;
  allowance.OpensFiles = opens_files;
  if (server) allowance.ServerConnections.emplace();
  const std::optional<TLaidOut> laid_out = LayOut(confinement::PlanFilter(allowance, for_valgrind));
  if (!laid_out) {
    std::fprintf(stderr, "%s: cannot lay out the program\n", name);
    return false;
  }
  const std::vector<sock_filter> reference = Reference(allowance, for_valgrind);
  if (reference.empty() || !SameDecisions(laid_out->program, reference, name)) return false;
  std::fprintf(out, "// %zu instructions (libseccomp's: %zu).\n", laid_out->program.size(), reference.size());
  std::fprintf(out, "inline constexpr sock_filter %s[] = {\n", name);
  for (const sock_filter& i : laid_out->program)
    std::fprintf(out, "    {0x%04x, %u, %u, 0x%08x},\n", i.code, i.jt, i.jf, i.k);
  std::fprintf(out, "};\n");
  std::fprintf(out, "// The instruction whose constant is the process id (the size when none).\n");
  std::fprintf(out, "inline constexpr unsigned %sProcessIdAt = %zu;\n\n", name, laid_out->process_id_at);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string temporary = std::string(argv[1]) + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "#pragma once\n// Made by filter_generator at build time; see filter_rules.cpp.\n");
  std::fprintf(out, "#include <linux/filter.h>\n\nnamespace confinement {\n\n");
  bool ok = false;
  try {
    ok = Write(out, "kPrebuiltFilterOpensFiles", true) && Write(out, "kPrebuiltFilterNoFiles", false) &&
         Write(out, "kPrebuiltFilterUnderValgrind", true, true) &&
         Write(out, "kPrebuiltFilterServerConnections", true, false, true);
  } catch (...) {
    ok = false;
  }
  std::fprintf(out, "}  // namespace confinement\n");
  if (std::fclose(out) != 0 || !ok) return 1;
  return std::rename(temporary.c_str(), argv[1]) == 0 ? 0 : 1;
}
