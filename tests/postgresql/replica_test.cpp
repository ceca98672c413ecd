// One long-lived FastCGI talvinor-postgresql reading through a URI that
// lists a streaming standby first and its primary second, under a steady
// stream of page requests, while the standby stops, starts again, freezes
// (SIGSTOP) and thaws. Every answer must be the SQLite answer's bytes or a
// whole failure page, and no request may wait longer than the deadlines
// allow.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "server_programs.h"
#include "support/fastcgi_client.h"
#include "support/run_cgi.h"

namespace postgresql_test {
namespace {

using Clock = std::chrono::steady_clock;
using ClusterEnv = std::map<std::string, std::string>;

constexpr int kConnectSeconds = 2;
constexpr int kStatementSeconds = 2;
// What a request may take beyond the two deadlines: the page itself and a
// loaded machine.
constexpr double kMarginSeconds = 1.5;
// The longest a request may take: a hung standby is waited for twice when
// connecting (prefer-standby: libpq looks for a standby among the hosts,
// then for any server), then the statements have their deadline.
constexpr double kLongestSeconds = 2 * kConnectSeconds + kStatementSeconds + kMarginSeconds;

// A streaming standby of the fixture's primary, in a folder of the
// fixture's (whose stop removes it too should this process die). Stopped,
// thawed first when frozen, and removed when the object goes.
class TStandby {
 public:
  TStandby() : state_(FixtureFolder() + "/standby-replica") {
    const TShellResult made =
        Shell(Quoted(Script("cluster.sh")) + " standby " + Quoted(state_) + " " + Quoted(FixtureFolder() + "/env"));
    if (made.status != 0) throw std::runtime_error("no standby: " + made.output);
    env_ = ReadEnv(state_ + "/env");
  }
  TStandby(const TStandby&) = delete;
  TStandby& operator=(const TStandby&) = delete;
  ~TStandby() {
    Thaw();
    Shell(Quoted(Script("cluster.sh")) + " stop " + Quoted(state_));
  }

  const ClusterEnv& Env() const { return env_; }

  bool Stop() {
    return AsOwner(Quoted(env_.at("PGBIN") + "/pg_ctl") + " stop -D " + Quoted(env_.at("PGDATA")) + " -m fast -w -t 30")
               .status == 0;
  }
  // Starts it again on the same port and socket folder.
  bool Start() {
    const std::string options = "-c port=" + env_.at("PGPORT") +
                                " -c listen_addresses=127.0.0.1 -c unix_socket_directories=" + env_.at("PGSOCKET");
    return AsOwner(Quoted(env_.at("PGBIN") + "/pg_ctl") + " start -D " + Quoted(env_.at("PGDATA")) + " -l " +
                   Quoted(env_.at("PGROOT") + "/log") + " -w -t 60 -o " + Quoted(options))
               .status == 0;
  }
  // SIGSTOP to the server and every process of it: a machine that hangs.
  bool Freeze() {
    frozen_ = ServerProcesses();
    for (const pid_t pid : frozen_) ::kill(pid, SIGSTOP);
    return !frozen_.empty();
  }
  void Thaw() {
    for (const pid_t pid : frozen_) ::kill(pid, SIGCONT);
    frozen_.clear();
  }

 private:
  // The server's process (first line of postmaster.pid) and its children.
  std::vector<pid_t> ServerProcesses() const {
    std::ifstream in(env_.at("PGDATA") + "/postmaster.pid");
    long server = 0;
    if (!(in >> server) || server <= 0) return {};
    std::vector<pid_t> pids{static_cast<pid_t>(server)};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      if (!std::getline(stat, line)) continue;
      // pid (name) state ppid ...: the name may hold spaces and parentheses.
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      char state = 0;
      long parent = 0;
      if (rest >> state >> parent && parent == server) pids.push_back(static_cast<pid_t>(std::stol(line)));
    }
    return pids;
  }

  std::string state_;
  ClusterEnv env_;
  std::vector<pid_t> frozen_;
};

enum class TKind { kExpected, kFailure, kMalformed };

struct TAnswered {
  int phase = 0;
  double seconds = 0;
  TKind kind = TKind::kMalformed;
  std::string what;  // the request and, when malformed, the answer's start
};

// Sends the sample pages one after another, round and round, until it goes,
// and keeps what each answer was and how long it took.
class TRequestStream {
 public:
  TRequestStream(const std::string& socket, const std::string& uri) {
    for (const PageRequest& page : SamplePages()) {
      pages_.push_back({RequestNaming(page, uri), SqliteAnswer(page), page.path, page.path + "?" + page.query});
    }
    thread_ = std::thread([this, socket] { Run(socket); });
  }
  TRequestStream(const TRequestStream&) = delete;
  TRequestStream& operator=(const TRequestStream&) = delete;
  ~TRequestStream() {
    going_ = false;
    thread_.join();
  }

  void SetPhase(int phase) { phase_ = phase; }
  std::vector<TAnswered> Answers() const {
    const std::lock_guard lock(mutex_);
    return answers_;
  }
  // Waits up to seconds until count answers of the phase came, each the
  // expected page, one after another; false when they did not.
  bool ExpectedInARow(int phase, int count, double seconds) const {
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    while (Clock::now() < until) {
      {
        const std::lock_guard lock(mutex_);
        int row = 0;
        for (const TAnswered& answered : answers_) {
          if (answered.phase != phase) continue;
          row = answered.kind == TKind::kExpected ? row + 1 : 0;
        }
        if (row >= count) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  struct TPage {
    testing_support::FastCgiVariables env;
    std::string expected;
    std::string path_info;
    std::string what;
  };

  void Run(const std::string& socket) {
    for (std::size_t next = 0; going_; ++next) {
      const TPage& page = pages_[next % pages_.size()];
      TAnswered answered;
      answered.phase = phase_;
      const Clock::time_point start = Clock::now();
      const testing_support::FastCgiAnswer answer = testing_support::SendFastCgi(socket, page.env, "");
      answered.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      answered.what = page.what;
      if (answer.ended && answer.output == page.expected) {
        answered.kind = TKind::kExpected;
      } else if (answer.ended && IsWholeFailurePage(answer.output, page.path_info)) {
        answered.kind = TKind::kFailure;
        answered.what += ": " + answer.output.substr(answer.output.find("<p>") + 3, 200);
      } else {
        answered.what += " (ended: " + std::to_string(answer.ended) + "): " + answer.output.substr(0, 300);
      }
      {
        const std::lock_guard lock(mutex_);
        answers_.push_back(std::move(answered));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  std::vector<TPage> pages_;
  std::atomic<bool> going_{true};
  std::atomic<int> phase_{0};
  mutable std::mutex mutex_;
  std::vector<TAnswered> answers_;
  std::thread thread_;
};

// The FastCGI process's connections carry this name: the fixture's other
// tests connect as the same reader meanwhile.
constexpr char kApplication[] = "talvinor-replica-test";

// How many connections of the process a cluster has ("" when it does not answer).
std::string ReaderConnections(const ClusterEnv& cluster) {
  return AdminValue(
      cluster, "postgres",
      "SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + std::string(kApplication) + "'");
}

// Waits up to seconds until the process is connected to where (one
// connection) and not to elsewhere.
bool ReadsOn(const ClusterEnv& where, const ClusterEnv& elsewhere, double seconds) {
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (Clock::now() < until) {
    if (ReaderConnections(where) == "1" && ReaderConnections(elsewhere) == "0") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Ends the process's connections on the cluster (what an operator, a
// restart of the server or a pooler's lifetime of connections does).
bool EndReaderConnections(const ClusterEnv& cluster) {
  return AdminValue(cluster, "postgres",
                    "SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = '" +
                        std::string(kApplication) + "'") == "1";
}

enum TPhase { kUp = 1, kStopped, kStartedAgain, kBackOnStandby, kFrozen, kThawed, kBackAfterThaw };

TEST(Replicas, ReadsFollowTheStandbyThroughStopFreezeAndReturn) {
  const ClusterEnv primary = ReadEnv(FixtureFolder() + "/env");
  ASSERT_FALSE(primary.empty()) << "no fixture in " << FixtureFolder();
  TStandby standby;
  const ClusterEnv& second = standby.Env();
  const std::string uri = "postgresql://talvinor@/dbdemos?host=" + second.at("PGSOCKET") + "," +
                          primary.at("PGSOCKET") + "&port=" + second.at("PGPORT") + "," + primary.at("PGPORT") +
                          "&target_session_attrs=prefer-standby&connect_timeout=" + std::to_string(kConnectSeconds) +
                          "&application_name=" + kApplication;
  const testing_support::FastCgiServer server(
      testing_support::StagedProgram("talvinor-postgresql"),
      {{"TALVINOR_ALIAS_DBDEMOS", uri}, {"TALVINOR_POSTGRESQL_STATEMENT_SECONDS", std::to_string(kStatementSeconds)}});
  TRequestStream stream(server.Socket(), uri);

  // Both up: the reads go to the standby.
  stream.SetPhase(kUp);
  EXPECT_TRUE(stream.ExpectedInARow(kUp, 12, 10));
  EXPECT_TRUE(ReadsOn(second, primary, 5)) << "the process reads not on the standby alone";

  // Stopped: the kept connection breaks between requests and the next
  // request opens one to the primary.
  stream.SetPhase(kStopped);
  ASSERT_TRUE(standby.Stop());
  EXPECT_TRUE(stream.ExpectedInARow(kStopped, 12, 10));
  EXPECT_EQ(ReaderConnections(primary), "1");

  // Started again: the connection to the primary is kept as long as it
  // stays whole; once it ends, the next request connects to the standby.
  stream.SetPhase(kStartedAgain);
  ASSERT_TRUE(standby.Start());
  EXPECT_TRUE(stream.ExpectedInARow(kStartedAgain, 6, 10));
  EXPECT_EQ(ReaderConnections(primary), "1") << "a whole connection to the primary is kept";
  stream.SetPhase(kBackOnStandby);
  EXPECT_TRUE(EndReaderConnections(primary));
  EXPECT_TRUE(ReadsOn(second, primary, 5)) << "the reads did not come back to the standby";
  EXPECT_TRUE(stream.ExpectedInARow(kBackOnStandby, 6, 10));

  // Frozen: the kept connection's statement runs past its deadline (a
  // failure page); the next request waits for the standby (twice its
  // connect_timeout) and is served by the primary, and the rest by the
  // connection to the primary it keeps.
  stream.SetPhase(kFrozen);
  ASSERT_TRUE(standby.Freeze());
  EXPECT_TRUE(stream.ExpectedInARow(kFrozen, 6, 2 * kLongestSeconds));
  EXPECT_EQ(ReaderConnections(primary), "1");

  // Thawed: back to the standby once the connection to the primary ends.
  stream.SetPhase(kThawed);
  standby.Thaw();
  EXPECT_TRUE(stream.ExpectedInARow(kThawed, 6, 10));
  stream.SetPhase(kBackAfterThaw);
  EXPECT_TRUE(EndReaderConnections(primary));
  EXPECT_TRUE(ReadsOn(second, primary, 5)) << "the reads did not come back to the standby after it thawed";
  EXPECT_TRUE(stream.ExpectedInARow(kBackAfterThaw, 6, 10));

  const std::vector<TAnswered> answers = stream.Answers();
  std::map<int, int> failures;
  double longest = 0;
  for (const TAnswered& answered : answers) {
    EXPECT_NE(answered.kind, TKind::kMalformed) << "phase " << answered.phase << ": " << answered.what;
    EXPECT_LE(answered.seconds, kLongestSeconds) << "phase " << answered.phase << ": " << answered.what;
    if (answered.kind == TKind::kFailure) {
      ++failures[answered.phase];
      std::printf("phase %d, %.2f s, failure page: %s\n", answered.phase, answered.seconds, answered.what.c_str());
    }
    longest = std::max(longest, answered.seconds);
  }
  std::printf("%zu answers, the longest %.2f s\n", answers.size(), longest);
  // Where the server stopped or a connection ended, only the one request
  // then in flight may fail (one whose new connection the standby closed
  // as it shut down: libpq then tries no other host); while it is
  // frozen, the one whose kept connection hangs; nothing where all is well.
  EXPECT_EQ(failures[kUp], 0);
  EXPECT_LE(failures[kStopped], 1);
  EXPECT_EQ(failures[kStartedAgain], 0);
  EXPECT_LE(failures[kBackOnStandby], 1);
  EXPECT_LE(failures[kFrozen], 1);
  EXPECT_EQ(failures[kThawed], 0);
  EXPECT_LE(failures[kBackAfterThaw], 1);
}

}  // namespace
}  // namespace postgresql_test
