#include "file_access_rules.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace confinement {
namespace {

// The ruleset attribute as the kernel has grown it; the size passed tells
// the kernel which fields this ABI knows. The system header may predate the
// later fields, so the layout is spelled out here.
struct TRulesetAttribute {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;  // ABI 4
  std::uint64_t scoped = 0;              // ABI 6
};

constexpr std::uint64_t kAccessFsAbi1 = (1ULL << 13) - 1;  // EXECUTE .. MAKE_SYM
constexpr std::uint64_t kAccessFsRefer = 1ULL << 13;       // ABI 2
constexpr std::uint64_t kAccessFsTruncate = 1ULL << 14;    // ABI 3
constexpr std::uint64_t kAccessFsIoctlDev = 1ULL << 15;    // ABI 5
// Connecting to a socket file, a right of ABIs later than kNewestAbi: asked
// for only by a process with server connections, and given up where the
// kernel refuses it.
constexpr std::uint64_t kAccessFsConnectSocketFile = 1ULL << 16;
constexpr std::uint64_t kAccessNetBindTcp = 1ULL << 0;         // ABI 4
constexpr std::uint64_t kAccessNetConnectTcp = 1ULL << 1;      // ABI 4
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;              // ABI 6

// The newest ABI whose rights this code knows.
constexpr int kNewestAbi = 6;

constexpr std::uint64_t kReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t kReadDir = LANDLOCK_ACCESS_FS_READ_DIR;

// Every file system access the ABI governs: all of it is refused unless a
// rule grants it.
std::uint64_t HandledAccess(int abi) {
  std::uint64_t access = kAccessFsAbi1;
  if (abi >= 2) access |= kAccessFsRefer;
  if (abi >= 3) access |= kAccessFsTruncate;
  if (abi >= 5) access |= kAccessFsIoctlDev;
  return access;
}

// The rule for a TCP port (LANDLOCK_RULE_NET_PORT), spelled out for
// headers older than ABI 4.
constexpr int kRuleNetPort = 2;
struct TNetPortRule {
  std::uint64_t allowed_access = 0;
  std::uint64_t port = 0;
};

std::size_t AttributeSize(int abi) {
  if (abi >= 6) return sizeof(TRulesetAttribute);
  if (abi >= 4) return offsetof(TRulesetAttribute, scoped);
  return offsetof(TRulesetAttribute, handled_access_net);
}

// Closes a descriptor when it goes.
class TDescriptor {
 public:
  explicit TDescriptor(int fd) noexcept : fd_(fd) {}
  TDescriptor(const TDescriptor&) = delete;
  TDescriptor& operator=(const TDescriptor&) = delete;
  ~TDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const noexcept { return fd_; }

 private:
  int fd_;
};

// Grants reading path: the file, or the folder and everything beneath it
// (only its files when files_only). A path that cannot be opened (missing,
// not searchable) is skipped. Landlock ties the rule to the file or folder
// as it is now, whatever is renamed over its path later. The kernel refuses
// a rule that gives a file the right to list (EINVAL): a refused rule is
// made again for reading alone, which costs a file one call and spares
// every path the call that would ask what it is.
void AddReadRule(int ruleset, const std::string& path, bool files_only) noexcept {
  const TDescriptor target(::open(path.c_str(), O_PATH | O_CLOEXEC));
  if (target.Get() < 0) return;
  landlock_path_beneath_attr rule{};
  rule.allowed_access = files_only ? kReadFile : kReadFile | kReadDir;
  rule.parent_fd = target.Get();
  if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) == 0 || files_only) return;
  rule.allowed_access = kReadFile;
  ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
}

// A ruleset governing all that the ABI governs, -1 when the kernel does not
// know that ABI's attribute. From ABI 4 on that takes in binding and
// connecting TCP sockets: a process that was given no port makes no TCP
// connection even were its filter to let a socket through.
int MakeRuleset(int abi, std::uint64_t more_access_fs = 0) noexcept {
  TRulesetAttribute attribute;
  attribute.handled_access_fs = HandledAccess(abi) | more_access_fs;
  if (abi >= 4) attribute.handled_access_net = kAccessNetBindTcp | kAccessNetConnectTcp;
  if (abi >= 6) attribute.scoped = kScopeAbstractUnixSocket | kScopeSignal;
  return static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attribute, AttributeSize(abi), 0));
}

}  // namespace

int FileAccessAbi() noexcept {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

bool GovernsSocketFiles() noexcept {
  const TDescriptor ruleset(MakeRuleset(kNewestAbi, kAccessFsConnectSocketFile));
  return ruleset.Get() >= 0;
}

int RestrictFileAccess(const std::vector<std::string>& readable, const std::vector<std::string>& files_beneath,
                       const TServerRules* server) noexcept {
  // A process with server connections asks first for the rules of socket
  // files too; a kernel without them refuses that bit, and the rest follows.
  int abi = kNewestAbi;
  int made = -1;
  bool socket_files = false;
  if (server != nullptr) {
    made = MakeRuleset(abi, kAccessFsConnectSocketFile);
    socket_files = made >= 0;
  }
  // The newest attribute this code knows first: a kernel that has it (or a
  // later ABI) takes it at once, without being asked its version; an older
  // one refuses it (unknown bits or fields), and its own ABI follows.
  if (made < 0) made = MakeRuleset(abi);
  if (made < 0 && (errno == EINVAL || errno == E2BIG)) {
    abi = std::min(FileAccessAbi(), kNewestAbi);
    made = abi > 0 ? MakeRuleset(abi) : -1;
  }
  const TDescriptor ruleset(made);
  if (ruleset.Get() < 0) return 0;
  for (const std::string& path : readable) AddReadRule(ruleset.Get(), path, false);
  for (const std::string& path : files_beneath) AddReadRule(ruleset.Get(), path, true);
  if (server != nullptr && socket_files) {
    for (const std::string& folder : server->socket_folders) {
      const TDescriptor target(::open(folder.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY));
      if (target.Get() < 0) continue;
      landlock_path_beneath_attr rule{};
      rule.allowed_access = kAccessFsConnectSocketFile;
      rule.parent_fd = target.Get();
      ::syscall(SYS_landlock_add_rule, ruleset.Get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    }
  }
  if (server != nullptr && abi >= 4) {
    for (const std::uint16_t port : server->tcp_ports) {
      TNetPortRule rule;
      rule.allowed_access = kAccessNetConnectTcp;
      rule.port = port;
      // A port the kernel refuses stays closed, as every port not given.
      ::syscall(SYS_landlock_add_rule, ruleset.Get(), kRuleNetPort, &rule, 0);
    }
  }
  if (::syscall(SYS_landlock_restrict_self, ruleset.Get(), 0) != 0) return 0;
  return abi;
}

}  // namespace confinement
