// The confinement on its own: each case confines a child process with an
// allowance, tries one thing, and reports the errno it got (0: it worked).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "file_access_rules.h"
#include "process_confinement.h"
#include "support/stream_listener.h"
#include "support/temp_folder.h"
#include "system_call_filter.h"
#include "under_sanitizers.h"

namespace {

using confinement::TAllowance;

// Runs attempt in a child confined by allowance; its errno, 0 on success.
// The parent runs meanwhile (unconfined) once the child is confined and
// before it tries.
int ErrnoOfConfined(const TAllowance& allowance, const std::function<int()>& attempt,
                    const std::function<void()>& meanwhile = {}) {
  // The two pipes fix the order: the child writes to confined once its rules hold and then waits
  // on resumed, so meanwhile runs between confinement and attempt. -1000 reports that the pipes
  // could not be made and equals no errno.
  int confined[2], resumed[2];
  if (::pipe(confined) != 0 || ::pipe(resumed) != 0) return -1000;
  const pid_t pid = ::fork();
  char byte = 0;
  if (pid == 0) {
    const confinement::TConfinementState state = confinement::Confine(allowance);
    // 255 and 254 mark a failed setup. Linux errno values are smaller than both and fit in an exit
    // status, so the two kinds of result stay apart.
    if (!state.SystemCallFilter) ::_exit(255);
    if (::write(confined[1], &byte, 1) != 1 || ::read(resumed[0], &byte, 1) != 1) ::_exit(254);
    // An attempt signals failure by a negative result with errno set. _exit ends the child without
    // running the exit handlers or flushing the output buffers it copied from the test process.
    errno = 0;
    ::_exit(attempt() < 0 ? errno : 0);
  }
  if (::read(confined[0], &byte, 1) == 1) {
    if (meanwhile) meanwhile();
    if (::write(resumed[1], &byte, 1) != 1) byte = 1;
  }
  for (int fd : {confined[0], confined[1], resumed[0], resumed[1]}) ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child killed by a signal gives the negated signal number, for instance -9 for SIGKILL, so it
  // cannot pass for an errno.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Follows the convention of the attempts: -1 with errno left as open set it, or 0. The descriptor
// stays open because the child exits right after, and the mode counts only when flags hold
// O_CREAT.
int OpenWith(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  return fd < 0 ? -1 : 0;
}

class Confinement : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(given_) << "given";
    std::ofstream(other_) << "other";
  }
  const testing_support::TempFolder temp_{"confinement"};
  const std::string folder_ = temp_.path();
  const std::string given_ = folder_ + "/given";
  const std::string other_ = folder_ + "/other";
};

TEST_F(Confinement, RefusesWhatNoAllowanceGives) {
  TAllowance allowance;
  allowance.Readable = {given_};
  const std::string fresh = folder_ + "/new";
  struct Case {
    const char* what;
    std::function<int()> attempt;
    int expected;
  };
  // EPERM is the filter's refusal; the file rules refuse an open with EACCES. The opens differ in
  // their flags because the access mode alone does not tell: O_TRUNC and O_CREAT change the file
  // system even beside O_RDONLY.
  const Case cases[] = {
      {"read the given file", [&] { return OpenWith(given_, O_RDONLY); }, 0},
      {"write the given file", [&] { return OpenWith(given_, O_WRONLY); }, EPERM},
      {"read and write it", [&] { return OpenWith(given_, O_RDWR); }, EPERM},
      {"truncate it on a read-only open", [&] { return OpenWith(given_, O_RDONLY | O_TRUNC); }, EPERM},
      {"create a file", [&] { return OpenWith(fresh, O_RDONLY | O_CREAT); }, EPERM},
      {"create through openat", [&] { return ::openat(AT_FDCWD, fresh.c_str(), O_WRONLY | O_CREAT, 0600); }, EPERM},
      {"run a program",
       [] {
         // execve returns only on failure. If the shell did start, its own exit status would be
         // reported in place of EPERM.
         char sh[] = "/bin/sh";
         char* argv[] = {sh, nullptr};
         return ::execve(sh, argv, nullptr);
       },
       EPERM},
      {"make a socket", [] { return ::socket(AF_INET, SOCK_STREAM, 0); }, EPERM},
      {"map executable memory",
       [] {
         // mmap reports failure as MAP_FAILED, which is turned into the -1 that the helper looks
         // for.
         return ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED ? -1 : 0;
       },
       EPERM},
      {"accept on a descriptor", [] { return ::accept4(0, nullptr, nullptr, 0); }, EPERM},
      {"remove a file", [&] { return ::unlink(given_.c_str()); }, EPERM},
      {"write standard output", [] { return static_cast<int>(::write(STDOUT_FILENO, "", 0)); }, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrnoOfConfined(allowance, c.attempt), c.expected) << c.what;
}

TEST_F(Confinement, ReadsOnlyTheGivenFilesWhereTheKernelHasFileRules) {
  // A system call filter sees the path only as a pointer, so telling one file from another takes
  // the file rules. Without them the refusals below would not happen.
  if (confinement::FileAccessAbi() == 0) GTEST_SKIP() << "the kernel has no Landlock";
  if (confinement::kUnderSanitizers) GTEST_SKIP() << "the sanitizer runtimes keep the file system readable";
  TAllowance allowance;
  // A named folder opens what lies beneath it, and a path that does not exist must not keep the
  // other rules from being set.
  allowance.Readable = {given_, "/usr/share/zoneinfo", folder_ + "/missing"};
  EXPECT_EQ(ErrnoOfConfined(allowance, [&] { return OpenWith(given_, O_RDONLY); }), 0);
  EXPECT_EQ(ErrnoOfConfined(allowance, [&] { return OpenWith("/usr/share/zoneinfo/UTC", O_RDONLY); }), 0);
  EXPECT_EQ(ErrnoOfConfined(allowance, [&] { return OpenWith(other_, O_RDONLY); }), EACCES);
  // The rule for given_ covers that file and does not extend to listing the folder it lies in.
  EXPECT_EQ(ErrnoOfConfined(allowance, [&] { return OpenWith(folder_, O_RDONLY | O_DIRECTORY); }), EACCES);
}

// A rule for a file holds the file it found; one for the files beneath a
// folder also holds a file renamed there, or made there, after confinement.
TEST_F(Confinement, ReadsFilesPutBeneathAFolderAfterConfinement) {
  if (confinement::FileAccessAbi() == 0) GTEST_SKIP() << "the kernel has no Landlock";
  if (confinement::kUnderSanitizers) GTEST_SKIP() << "the sanitizer runtimes keep the file system readable";
  const std::string fresh = folder_ + "/new";
  // The rename puts another file under the old name. It also takes "new" away again, so make_fresh
  // later starts without that file. Both lambdas run in the unconfined parent.
  const auto replace_given = [&] {
    std::ofstream(fresh) << "replacement";
    ASSERT_EQ(::rename(fresh.c_str(), given_.c_str()), 0);
  };
  const auto make_fresh = [&] { std::ofstream(fresh) << "made later"; };
  const auto read_given = [&] { return OpenWith(given_, O_RDONLY); };
  const auto read_fresh = [&] { return OpenWith(fresh, O_RDONLY); };
  TAllowance file_rule;
  file_rule.Readable = {given_};
  TAllowance folder_rule;
  folder_rule.FilesReadableBeneath = {folder_};
  EXPECT_EQ(ErrnoOfConfined(file_rule, read_given, replace_given), EACCES) << "a file rule, the file replaced";
  EXPECT_EQ(ErrnoOfConfined(folder_rule, read_given, replace_given), 0) << "the folder's files, the file replaced";
  EXPECT_EQ(ErrnoOfConfined(folder_rule, read_fresh, make_fresh), 0) << "the folder's files, a file made later";
  ::unlink(fresh.c_str());
  // FilesReadableBeneath covers reading files, not the folder's list of names.
  EXPECT_EQ(ErrnoOfConfined(folder_rule, [&] { return OpenWith(folder_, O_RDONLY | O_DIRECTORY); }), EACCES)
      << "listing the folder";
  EXPECT_EQ(ErrnoOfConfined(folder_rule, [&] { return OpenWith(given_, O_WRONLY); }), EPERM) << "writing in it";
  EXPECT_EQ(ErrnoOfConfined(folder_rule, [] { return OpenWith("/etc/passwd", O_RDONLY); }), EACCES)
      << "a file elsewhere";
}

// Signals stay inside the process, whether the file rules come with the
// filter or the filter alone confines (an allowance that opens no file).
TEST_F(Confinement, SignalsOnlyItself) {
  // Both allowances go through the same cases: with_files has a readable file to make rules for,
  // while no_files leaves the signal limits to the filter.
  TAllowance with_files;
  with_files.Readable = {given_};
  TAllowance no_files;
  no_files.OpensFiles = false;
  struct Case {
    const char* what;
    std::function<int()> attempt;
    int expected;
    // The sanitizer runtimes signal their helper, so there tgkill is not
    // limited by the filter (the file rules limit it from ABI 6 on).
    bool also_under_sanitizers = true;
  };
  // Signal 0 delivers nothing but goes through the same permission check, so the parent is not
  // disturbed if the call is let through.
  const auto signal = [](pid_t process, pid_t thread) {
    return static_cast<int>(::syscall(SYS_tgkill, process, thread, 0));
  };
  // The lambdas run in the child, so getpid is the confined process and getppid the test itself.
  // Setting a descriptor's owner is tried too, because the kernel sends SIGIO to the owner, which
  // would reach another process without a tgkill.
  const Case cases[] = {
      {"signal itself", [&] { return signal(::getpid(), static_cast<pid_t>(::syscall(SYS_gettid))); }, 0},
      {"signal its parent", [&] { return signal(::getppid(), ::getppid()); }, EPERM, false},
      {"make its parent standard output's owner", [] { return ::fcntl(STDOUT_FILENO, F_SETOWN, ::getppid()); }, EPERM},
      {"the same through F_SETOWN_EX",
       [] {
         f_owner_ex owner{F_OWNER_PID, ::getppid()};
         return ::fcntl(STDOUT_FILENO, F_SETOWN_EX, &owner);
       },
       EPERM},
      {"read standard output's flags", [] { return ::fcntl(STDOUT_FILENO, F_GETFL); }, 0},
      {"lock nothing", [] { return ::fcntl(STDOUT_FILENO, F_GETFD); }, 0},
  };
  // The loop goes over pointers so that the message can tell by address which allowance was in
  // use.
  for (const TAllowance* allowance : {&with_files, &no_files}) {
    for (const Case& c : cases) {
      if (confinement::kUnderSanitizers && !c.also_under_sanitizers) continue;
      EXPECT_EQ(ErrnoOfConfined(*allowance, c.attempt), c.expected)
          << c.what << (allowance == &no_files ? " (no files)" : "");
    }
  }
}

TEST_F(Confinement, AllowanceOpensNothingOrAddsCalls) {
  TAllowance no_files;
  no_files.OpensFiles = false;
  // The file is named on purpose: OpensFiles = false must win over the Readable list.
  no_files.Readable = {given_};
  TAllowance accepting;
  // A name that is no system call must not stop the filter from being set; otherwise the child
  // would report 255 and not ENOTSOCK.
  accepting.ExtraCalls = {"accept4", "no_such_call"};
  const auto accept_on_stdin = [] { return ::accept4(0, nullptr, nullptr, 0); };
  // The sanitizer runtimes open files read-only at exit, so there opening stays allowed.
  if (!confinement::kUnderSanitizers) {
    EXPECT_EQ(ErrnoOfConfined(no_files, [&] { return OpenWith(given_, O_RDONLY); }), EPERM);
  }
  // Allowed, the call reaches the kernel, which finds no socket there.
  EXPECT_EQ(ErrnoOfConfined(accepting, accept_on_stdin), ENOTSOCK);
}

// Connects a new stream socket to the loopback address's port and sends a
// byte; -1 with errno on failure.
int ConnectTcp(std::uint16_t port, int family = AF_INET) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  int result = -1;
  if (family == AF_INET6) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = htons(port);
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  } else {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  if (result != 0 && errno == EINPROGRESS) {
    pollfd wait{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    if (::poll(&wait, 1, 5000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0) {
      errno = error;
      result = error == 0 ? 0 : -1;
    }
  }
  if (result == 0) result = ::send(fd, "x", 1, MSG_NOSIGNAL) == 1 ? 0 : -1;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return result;
}

// Connects a new stream socket to the path (or abstract name) and sends a
// byte; -1 with errno on failure.
int ConnectUnix(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const sockaddr_un address = testing_support::UnixAddress(path);
  int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result == 0) result = ::send(fd, "x", 1, MSG_NOSIGNAL) == 1 ? 0 : -1;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return result;
}

int MakeSocket(int family, int type, int protocol = 0) {
  const int fd = ::socket(family, type, protocol);
  if (fd < 0) return -1;
  ::close(fd);
  return 0;
}

// A server connection's sockets: stream sockets of the local and internet
// families only, and TCP connections only to the ports given where the
// kernel has network rules. The same with the filter prebuilt (no extra
// calls) and with one made at run time (a process serving many requests).
TEST_F(Confinement, ConnectsToTheGivenServersOnly) {
  const testing_support::TStreamListener allowed;
  const testing_support::TStreamListener other;
  const std::string socket_folder = folder_ + "/server";
  const std::string other_folder = folder_ + "/elsewhere";
  ASSERT_EQ(::mkdir(socket_folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(other_folder.c_str(), 0700), 0);
  const std::string socket_path = socket_folder + "/.s.server";
  const std::string other_socket_path = other_folder + "/.s.server";
  const testing_support::TStreamListener local(socket_path);
  const testing_support::TStreamListener other_local(other_socket_path);
  ASSERT_NE(allowed.Port(), 0);
  ASSERT_NE(other.Port(), 0);
  ASSERT_NE(local.Port(), 0);
  ASSERT_NE(other_local.Port(), 0);
  // Landlock governs TCP from ABI 4 on; valgrind's filter is not this one.
  const bool network_rules = confinement::FileAccessAbi() >= 4;
  const int elsewhere = network_rules ? EACCES : 0;
  // Where the kernel governs connecting to socket files, only those beneath
  // the socket folders; elsewhere any.
  const int other_socket_file = confinement::GovernsSocketFiles() ? EACCES : 0;
  TAllowance prebuilt;
  prebuilt.Readable = {given_};
  prebuilt.ServerConnections.emplace().TcpPorts = {allowed.Port()};
  prebuilt.ServerConnections->SocketFolders = {socket_folder};
  TAllowance made_now = prebuilt;
  made_now.ExtraCalls = {"accept4"};
  struct Case {
    const char* what;
    std::function<int()> attempt;
    int expected;
  };
  const Case cases[] = {
      {"connect to the given port", [&] { return ConnectTcp(allowed.Port()); }, 0},
      {"the same over IPv6 (no listener there)",
       [&] { return ConnectTcp(allowed.Port(), AF_INET6) == 0 || errno == ECONNREFUSED ? 0 : -1; }, 0},
      {"connect to another port", [&] { return ConnectTcp(other.Port()); }, elsewhere},
      {"connect to a socket file of a socket folder", [&] { return ConnectUnix(socket_path); }, 0},
      {"connect to a socket file elsewhere", [&] { return ConnectUnix(other_socket_path); }, other_socket_file},
      {"make a non-blocking IPv6 stream socket",
       [] { return MakeSocket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC); }, 0},
      {"make a datagram socket", [] { return MakeSocket(AF_INET, SOCK_DGRAM); }, EPERM},
      {"make a local datagram socket", [] { return MakeSocket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC); }, EPERM},
      {"make a raw socket", [] { return MakeSocket(AF_INET, SOCK_RAW, IPPROTO_TCP); }, EPERM},
      {"make a netlink socket", [] { return MakeSocket(AF_NETLINK, SOCK_RAW); }, EPERM},
      {"make a packet socket", [] { return MakeSocket(AF_PACKET, SOCK_STREAM); }, EPERM},
      {"make a stream of another protocol", [] { return MakeSocket(AF_INET, SOCK_STREAM, IPPROTO_SCTP); }, EPERM},
      {"make a sequenced-packet socket", [] { return MakeSocket(AF_UNIX, SOCK_SEQPACKET); }, EPERM},
      {"make a socket pair",
       [] {
         int pair[2];
         return ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
       },
       EPERM},
      {"bind a stream socket",
       [] {
         const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
         sockaddr_in address{};
         address.sin_family = AF_INET;
         return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
       },
       EPERM},
      {"write a file", [&] { return OpenWith(given_, O_WRONLY); }, EPERM},
  };
  for (const TAllowance* allowance : {&prebuilt, &made_now}) {
    for (const Case& c : cases) {
      EXPECT_EQ(ErrnoOfConfined(*allowance, c.attempt), c.expected)
          << c.what << (allowance == &made_now ? " (filter made at run time)" : "");
    }
  }
  if (!network_rules) GTEST_SKIP() << "the kernel has no network rules: every port was open to the filter";
}

TEST_F(Confinement, ConnectsToNoServerUnlessGiven) {
  const testing_support::TStreamListener listener;
  ASSERT_NE(listener.Port(), 0);
  TAllowance none;
  none.Readable = {given_};
  TAllowance accepting = none;
  accepting.ExtraCalls = {"accept4"};
  TAllowance no_port = none;
  no_port.ServerConnections.emplace();
  const auto connect = [&] { return ConnectTcp(listener.Port()); };
  EXPECT_EQ(ErrnoOfConfined(none, connect), EPERM) << "no server connections";
  EXPECT_EQ(ErrnoOfConfined(accepting, connect), EPERM) << "no server connections, a filter made at run time";
  EXPECT_EQ(ErrnoOfConfined(none, [] { return ::connect(0, nullptr, 0); }), EPERM) << "connect itself";
  if (confinement::FileAccessAbi() < 4) GTEST_SKIP() << "the kernel has no network rules";
  EXPECT_EQ(ErrnoOfConfined(no_port, connect), EACCES) << "server connections without a port";
}

// Abstract sockets outside the process are out of reach from ABI 6 on,
// server connections or not; a server is reached at a socket file.
TEST_F(Confinement, ReachesNoAbstractSocket) {
  if (confinement::FileAccessAbi() < 6) GTEST_SKIP() << "the kernel does not scope abstract sockets";
  const std::string name = "@talvinor-confinement-" + std::to_string(::getpid());
  const testing_support::TStreamListener listener(name);
  ASSERT_NE(listener.Port(), 0);
  TAllowance allowance;
  allowance.ServerConnections.emplace();
  EXPECT_EQ(ErrnoOfConfined(allowance, [&] { return ConnectUnix(name); }), EPERM);
}

// The probes an operator's check reports agree with what Confine then
// applies, and asking them confines nothing: the child can still write a
// file after asking.
TEST_F(Confinement, ProbesForetellWhatConfineApplies) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const bool filter = confinement::SystemCallFilterAvailable();
    const int abi = confinement::FileAccessAbi();
    if (OpenWith(folder_ + "/written", O_WRONLY | O_CREAT) != 0) ::_exit(1);
    const confinement::TConfinementState state = confinement::Confine(TAllowance{});
    if (state.SystemCallFilter != filter) ::_exit(2);
    // The rules applied are of the kernel's ABI, or of an older one this code knows.
    if ((state.FileAccessAbi > 0) != (abi > 0) || state.FileAccessAbi > abi) ::_exit(3);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: asking confined; 2: filter; 3: file access rules";
}

}  // namespace
