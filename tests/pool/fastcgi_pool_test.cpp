// Whole-program tests of Talvinor's supervised FastCGI pool as its installed
// units run it: a listening socket that the test holds open all along, as
// systemd holds the socket unit's, and on it the processes, started alone or
// by multiwatch with the service unit's own command line. Every answer must
// be the CGI answer byte for byte, and no connection may be lost while the
// processes are stopped, reloaded, killed and started anew.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/fastcgi_client.h"
#include "support/page_request.h"
#include "support/run_cgi.h"
#include "support/temp_folder.h"

namespace {

using testing_support::CgiRequest;
using testing_support::FastCgiAnswer;
using testing_support::MakeRequest;
using testing_support::RunCgi;
using testing_support::SendFastCgi;
using testing_support::StagedProgram;
using testing_support::TempFolder;
using Clock = std::chrono::steady_clock;

// Where the units name the program; the tests run the staged one instead.
constexpr const char* kInstalledProgram = "/usr/lib/cgi-bin/talvinor";

std::string Program() { return StagedProgram("talvinor"); }

// The value of the first "key=value" line of the staged unit.
std::string UnitValue(const std::string& unit, const std::string& key) {
  std::ifstream in(std::string(TEST_BINARY_DIR) + "/stage/lib/systemd/system/" + unit);
  if (!in) throw std::runtime_error("the unit " + unit + " is not staged");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  throw std::runtime_error(unit + " has no " + key);
}

// The words of a unit's command line, the installed program's path replaced
// by the staged program's and $MAINPID by main_pid.
std::vector<std::string> CommandOf(const std::string& line, pid_t main_pid = 0) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string word; in >> word;) {
    if (word == kInstalledProgram) word = Program();
    if (word == "$MAINPID") word = std::to_string(main_pid);
    words.push_back(word);
  }
  return words;
}

// A listening unix socket in a temporary folder, open until destroyed.
class HeldSocket {
 public:
  HeldSocket() : path_(folder_ / "socket") {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 256) != 0) {
      throw std::runtime_error("cannot listen on " + path_);
    }
  }
  HeldSocket(const HeldSocket&) = delete;
  HeldSocket& operator=(const HeldSocket&) = delete;
  ~HeldSocket() { ::close(fd_); }

  int Descriptor() const noexcept { return fd_; }
  const std::string& Path() const noexcept { return path_; }

 private:
  TempFolder folder_{"pool"};
  std::string path_;
  int fd_ = -1;
};

// Starts command with the held socket as its standard input, as systemd
// starts a service with StandardInput=socket.
pid_t StartOn(const HeldSocket& socket, const std::vector<std::string>& command) {
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(socket.Descriptor(), 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for pid to end: its exit code, or -1 when a signal ended it or it
// did not end within timeout_ms (it is then killed).
int WaitFor(pid_t pid, int timeout_ms = 10000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The processes whose parent is parent and that have not ended.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return children;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t end_of_name = text.rfind(')');
    if (end_of_name == std::string::npos) continue;
    std::istringstream rest(text.substr(end_of_name + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z') children.push_back(pid);
  }
  ::closedir(proc);
  std::sort(children.begin(), children.end());
  return children;
}

// Waits until parent has count children, none of them one of old.
bool WaitForNewChildren(pid_t parent, const std::vector<pid_t>& old, std::size_t count, int timeout_ms = 10000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    const std::vector<pid_t> now = ChildrenOf(parent);
    const bool fresh = std::none_of(now.begin(), now.end(),
                                    [&](pid_t pid) { return std::find(old.begin(), old.end(), pid) != old.end(); });
    if (now.size() == count && fresh) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Clients that send the customer list again and again until stopped, and
// sort what comes back: the whole CGI answer, an answer cut short (the
// request not ended), or an ended answer with other bytes (malformed).
class Load {
 public:
  Load(const std::string& socket, int clients) {
    const CgiRequest list = MakeRequest({.path = "/customerlist"});
    expected_ = RunCgi(Program(), list).output;
    for (int client = 0; client < clients; ++client) {
      clients_.emplace_back([this, socket, env = list.env] {
        while (!stop_) {
          const FastCgiAnswer answer = SendFastCgi(socket, env, "");
          if (!answer.ended) {
            ++cut_;
          } else if (answer.output != expected_) {
            ++wrong_;
          } else {
            ++whole_;
          }
        }
      });
    }
  }
  Load(const Load&) = delete;
  Load& operator=(const Load&) = delete;
  ~Load() { Stop(); }

  // Lets every client finish the request it is making.
  void Stop() {
    stop_ = true;
    for (std::thread& client : clients_) {
      if (client.joinable()) client.join();
    }
  }
  // Waits until more answers than now have come whole; false after 10 s.
  bool Flows(int more = 20) const {
    const int target = whole_ + more;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (whole_ < target) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  std::atomic<int> whole_{0};
  std::atomic<int> cut_{0};
  std::atomic<int> wrong_{0};

 private:
  std::string expected_;
  std::atomic<bool> stop_{false};
  std::vector<std::thread> clients_;
};

// Connections that wait on the socket while its only process stops or
// reloads are served by the next process started on it: none is reset. The
// process is held in a request whose body stalls until the signal, so that
// all of them wait.
TEST(FastCgiPool, ConnectionsWaitingOnAHeldSocketGoToTheNextProcess) {
  const CgiRequest list = MakeRequest({.path = "/customerlist"});
  const std::string expected = RunCgi(Program(), list).output;
  const CgiRequest posted = MakeRequest({.path = "/Root", .method = "POST", .body = std::string(1000, 'x')});
  for (const int signal : {SIGTERM, SIGHUP}) {
    const HeldSocket held;
    const pid_t first = StartOn(held, {Program()});
    ASSERT_EQ(SendFastCgi(held.Path(), list.env, "").output, expected) << signal;
    auto stalled = std::make_unique<testing_support::StalledFastCgi>(held.Path(), posted.env, true, "x");
    ASSERT_TRUE(stalled->Connected());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    constexpr int kClients = 32;
    std::atomic<int> connected{0};
    std::vector<FastCgiAnswer> answers(kClients);
    std::vector<std::thread> clients;
    for (int client = 0; client < kClients; ++client) {
      clients.emplace_back([&, client] {
        answers[client] =
            SendFastCgi(held.Path(), list.env, "", static_cast<std::size_t>(-1), {}, [&] { ++connected; });
      });
    }
    while (connected < kClients) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(first, signal);
    // The stalled client goes away: the process's request fails, and it ends.
    stalled.reset();
    EXPECT_EQ(WaitFor(first), 0) << signal;
    const pid_t second = StartOn(held, {Program()});
    for (std::thread& client : clients) client.join();
    int whole = 0;
    for (const FastCgiAnswer& answer : answers) whole += answer.ended && answer.output == expected ? 1 : 0;
    EXPECT_EQ(whole, kClients) << signal;
    ::kill(second, SIGTERM);
    EXPECT_EQ(WaitFor(second), 0) << signal;
  }
}

// multiwatch, as the service unit starts it, under 32 clients: the unit's
// reload, a stop of every process and a kill of one each end processes that
// multiwatch starts anew on the same socket. A reload or stop costs no
// client anything; a kill cuts at most the one request the process had in
// hand; no client ever gets a malformed answer. The unit's stop (SIGTERM to
// multiwatch alone) ends the pool with every process.
TEST(FastCgiPool, MultiwatchStartsAnewEveryProcessThatEndsUnderLoad) {
  const std::vector<std::string> pool = CommandOf(UnitValue("talvinor.service", "ExecStart"));
  if (::access(pool.front().c_str(), X_OK) != 0) GTEST_SKIP() << pool.front() << " is not installed";
  const std::string reload = UnitValue("talvinor.service", "ExecReload");
  const HeldSocket held;
  const pid_t supervisor = StartOn(held, pool);
  ASSERT_TRUE(WaitForNewChildren(supervisor, {}, 2));
  Load load(held.Path(), 32);
  ASSERT_TRUE(load.Flows());

  const auto end_each = [&](int signal) {
    for (const pid_t child : ChildrenOf(supervisor)) ::kill(child, signal);
  };
  const auto kill_one = [&] {
    const std::vector<pid_t> children = ChildrenOf(supervisor);
    if (!children.empty()) ::kill(children.front(), SIGKILL);
  };
  const auto reload_pool = [&] {
    std::string command;
    for (const std::string& word : CommandOf(reload, supervisor)) command += word + " ";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
  };
  const struct {
    const char* what;
    std::function<void()> act;
    std::size_t ended;
    int most_cut;
  } steps[] = {
      {"the unit's reload", reload_pool, 2, 0},
      {"SIGTERM to each process", [&] { end_each(SIGTERM); }, 2, 0},
      {"SIGHUP to each process", [&] { end_each(SIGHUP); }, 2, 0},
      {"SIGKILL to one process", kill_one, 1, 1},
  };
  for (const auto& step : steps) {
    // multiwatch gives up a process that ends within a second of its start
    // too often: each step comes to processes older than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::vector<pid_t> before = ChildrenOf(supervisor);
    ASSERT_EQ(before.size(), 2u) << step.what;
    const int cut_before = load.cut_;
    step.act();
    // The processes ended are started anew; the others go on.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::vector<pid_t> after;
    for (;;) {
      after = ChildrenOf(supervisor);
      std::size_t kept = 0;
      for (const pid_t pid : after) kept += std::find(before.begin(), before.end(), pid) != before.end() ? 1 : 0;
      if (after.size() == 2 && kept == 2 - step.ended) break;
      ASSERT_LT(Clock::now(), deadline) << step.what << ": the pool was not made whole again";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(load.Flows()) << step.what;
    EXPECT_LE(load.cut_ - cut_before, step.most_cut) << step.what;
    EXPECT_EQ(load.wrong_, 0) << step.what;
  }
  load.Stop();
  EXPECT_EQ(load.wrong_, 0);
  const std::vector<pid_t> last = ChildrenOf(supervisor);
  ::kill(supervisor, SIGTERM);
  EXPECT_NE(WaitFor(supervisor), -1);
  for (const pid_t child : last) EXPECT_NE(::kill(child, 0), 0) << child << " outlived the pool";
}

// A restart of the whole service on the socket that systemd keeps: the pool
// stopped under 32 clients and a new one started on the same socket a moment
// later serves every connection that came meanwhile.
TEST(FastCgiPool, APoolStartedAnewOnTheHeldSocketLosesNoConnection) {
  const std::vector<std::string> pool = CommandOf(UnitValue("talvinor.service", "ExecStart"));
  if (::access(pool.front().c_str(), X_OK) != 0) GTEST_SKIP() << pool.front() << " is not installed";
  const HeldSocket held;
  const pid_t first = StartOn(held, pool);
  ASSERT_TRUE(WaitForNewChildren(first, {}, 2));
  Load load(held.Path(), 32);
  ASSERT_TRUE(load.Flows());
  ::kill(first, SIGTERM);
  EXPECT_NE(WaitFor(first), -1);
  // Connections come and wait meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const pid_t second = StartOn(held, pool);
  EXPECT_TRUE(load.Flows(100));
  load.Stop();
  EXPECT_EQ(load.cut_, 0);
  EXPECT_EQ(load.wrong_, 0);
  ::kill(second, SIGTERM);
  EXPECT_NE(WaitFor(second), -1);
}

}  // namespace
