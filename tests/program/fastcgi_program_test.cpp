// Whole-program tests of the FastCGI mode: the installed talvinor started as
// a process manager starts it, its answers compared byte for byte with the
// CGI program's for the same variables and body.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fastcgi_client.h"
#include "support/page_request.h"
#include "support/run_cgi.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(TEST_ADDRESS_SANITIZER)
#define TEST_ADDRESS_SANITIZER 1
#endif

namespace {

using testing_support::CgiRequest;
using testing_support::FastCgiAnswer;
using testing_support::FastCgiServer;
using testing_support::MakeRequest;
using testing_support::PageRequest;
using testing_support::RunCgi;
using testing_support::SendFastCgi;
using testing_support::StagedProgram;
using testing_support::Variables;

struct Case {
  std::string name;
  CgiRequest request;
};

std::string Program() { return StagedProgram("talvinor"); }

std::string SampleDatabase() { return std::string(TEST_BINARY_DIR) + "/stage/share/talvinor/dbdemos.sqlite"; }

// The talvinor requests of the benchmark's cases, each with its body.
std::vector<Case> BenchCases() {
  std::vector<Case> cases;
  std::ifstream file(std::string(TEST_SOURCE_DIR) + "/bench/cases.tsv");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    if (fields.size() < 3 || fields[1] != "talvinor") continue;
    Case c{fields[0], {}};
    if (fields[2] != "-") {
      std::ifstream body(std::string(TEST_SOURCE_DIR) + "/bench/" + fields[2], std::ios::binary);
      c.request.body.assign(std::istreambuf_iterator<char>(body), {});
    }
    for (std::size_t i = 3; i < fields.size(); ++i) {
      const std::size_t equals = fields[i].find('=');
      c.request.env.emplace_back(fields[i].substr(0, equals), fields[i].substr(equals + 1));
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// The requests of the whole-program tests that differ from the benchmark's:
// cookies, failures, bodies, the process variables a request may bring.
std::vector<Case> ProgramCases() {
  const Variables de = {{"LC_ALL", "de_DE.UTF-8"}};
  const std::vector<std::pair<std::string, PageRequest>> pages = {
      {"home-first-visit", {.path = "/Root", .extra = {{"TZ", "UTC"}}}},
      {"home-greatest-count", {.path = "/Root", .extra = {{"HTTP_COOKIE", "TheCookie=2147483647"}}}},
      {"home-broken-cookie", {.path = "/Root", .extra = {{"HTTP_COOKIE", "TheCookie=%"}}}},
      {"home-new-york", {.path = "/Root", .extra = {{"TZ", "America/New_York"}, {"HTTP_COOKIE", "TheCookie=7"}}}},
      {"home-tokyo", {.path = "/Root", .extra = {{"TZ", "Asia/Tokyo"}}}},
      {"home-escaped-script", {.path = "/x", .extra = {{"SCRIPT_NAME", "/a<b&\"c"}}}},
      {"home-posted", {.path = "/Root", .method = "POST", .body = "hello=world"}},
      {"home-short-body", {.path = "/Root", .method = "POST", .body = "x=1", .extra = {{"CONTENT_LENGTH", "11"}}}},
      {"home-length-beyond-memory",
       {.path = "/Root", .method = "POST", .body = "abc", .extra = {{"CONTENT_LENGTH", "100000000000000"}}}},
      {"home-no-protocol", {.path = "/Root", .extra = {{"SERVER_PROTOCOL", ""}}}},
      {"orders-not-a-number", {.path = "/runquery", .query = "CustNo=abc"}},
      {"orders-no-customer", {.path = "/runquery", .query = "CustNo=9999"}},
      {"orders-german", {.path = "/runquery", .query = "CustNo=1221", .extra = de}},
      {"employees-german", {.path = "/employeelist", .extra = de}},
      {"species-german", {.path = "/biolife", .extra = de}},
      {"picture-missing", {.path = "/getimage", .query = "id=1"}},
      {"picture-no-id", {.path = "/getimage"}},
      {"list-no-database", {.path = "/customerlist", .extra = {{"TALVINOR_ALIAS_DBDEMOS", "/nonexistent/x.sqlite"}}}},
      {"list-named-database", {.path = "/customerlist", .extra = {{"TALVINOR_ALIAS_DBDEMOS", SampleDatabase()}}}},
      {"orders-unknown-alias",
       {.path = "/runquery", .query = "CustNo=1221", .extra = {{"TALVINOR_ALIAS_OTHER", "/nonexistent/y.sqlite"}}}},
  };
  std::vector<Case> cases;
  for (const auto& [name, page] : pages) cases.push_back({name, MakeRequest(page)});
  return cases;
}

// Expects the FastCGI answer to be the CGI answer. A home page written across
// a change of second carries another cookie expiry, so a difference is
// checked once more against a CGI answer made after the FastCGI one.
void ExpectSameAsCgi(const std::string& socket, const Case& c, const std::string& where) {
  const std::string cgi = RunCgi(Program(), c.request).output;
  const FastCgiAnswer fastcgi = SendFastCgi(socket, c.request.env, c.request.body);
  ASSERT_TRUE(fastcgi.ended) << where << c.name << ": the request was not ended";
  if (fastcgi.output == cgi) return;
  EXPECT_EQ(fastcgi.output, RunCgi(Program(), c.request).output) << where << c.name;
}

TEST(FastCgiProgram, AnswersEveryCaseAsCgiInAnyOrderOnOneProcess) {
  std::vector<Case> cases = BenchCases();
  ASSERT_GE(cases.size(), 10u) << "bench/cases.tsv was not read";
  for (Case& c : ProgramCases()) cases.push_back(std::move(c));
  FastCgiServer server(Program());
  // First in order, then three times over, shuffled.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < cases.size(); ++i) order.push_back(i);
  std::vector<std::size_t> shuffled;
  for (int round = 0; round < 3; ++round) shuffled.insert(shuffled.end(), order.begin(), order.end());
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  order.insert(order.end(), shuffled.begin(), shuffled.end());
  for (std::size_t step = 0; step < order.size(); ++step) {
    ExpectSameAsCgi(server.Socket(), cases[order[step]],
                    "seed " + std::to_string(seed) + ", request " + std::to_string(step) + ": ");
    if (HasFatalFailure()) break;
  }
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// The process environment of the server gives the variables that a request
// does not bring; a request that brings them does not change them for the
// next.
TEST(FastCgiProgram, TakesProcessVariablesFromTheRequestElseFromTheProcess) {
  char folder[] = "/tmp/talvinor-fastcgi-db-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string other = std::string(folder) + "/other.sqlite";
  ASSERT_EQ(std::system(("cp " + SampleDatabase() + " " + other + " && sqlite3 " + other +
                         " \"UPDATE customer SET Company = 'Process Alias Divers' WHERE CustNo = 1221\"")
                            .c_str()),
            0);
  // TALVINOR_ALIAS_SAMPLE lets the confined process read the sample
  // database's folder too.
  const Variables process = {{"TZ", "Asia/Tokyo"}, {"LC_ALL", "de_DE.UTF-8"}, {"TALVINOR_ALIAS_DBDEMOS", other}};
  Variables server_environment = process;
  server_environment.emplace_back("TALVINOR_ALIAS_SAMPLE", SampleDatabase());
  const Variables own = {{"TZ", "America/New_York"}, {"LC_ALL", "C"}, {"TALVINOR_ALIAS_DBDEMOS", SampleDatabase()}};
  FastCgiServer server(Program(), server_environment);
  for (const std::string path : {"/Root", "/runquery", "/employeelist", "/customerlist", "/Root", "/runquery"}) {
    PageRequest page{.path = path, .query = "CustNo=1221"};
    // What the CGI program would see under this server: the process's
    // variables, unless the request brings its own.
    PageRequest with_process = page;
    with_process.extra = process;
    CgiRequest bare = MakeRequest(page);
    const std::string expected_bare = RunCgi(Program(), MakeRequest(with_process)).output;
    const FastCgiAnswer got_bare = SendFastCgi(server.Socket(), bare.env, "");
    if (got_bare.output != expected_bare) {
      EXPECT_EQ(got_bare.output, RunCgi(Program(), MakeRequest(with_process)).output) << "without: " << path;
    }
    PageRequest with_own = page;
    with_own.extra = own;
    ExpectSameAsCgi(server.Socket(), {"with its own variables " + path, MakeRequest(with_own)}, "");
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  std::remove(other.c_str());
  ::rmdir(folder);
}

TEST(FastCgiProgram, SeesADatabaseRenamedOverItBetweenTwoRequests) {
  char folder[] = "/tmp/talvinor-fastcgi-db-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string database = std::string(folder) + "/dbdemos.sqlite";
  const std::string next = std::string(folder) + "/next.sqlite";
  ASSERT_EQ(std::system(("cp " + SampleDatabase() + " " + database).c_str()), 0);
  FastCgiServer server(Program(), {{"TALVINOR_ALIAS_DBDEMOS", database}});
  const CgiRequest list = MakeRequest({.path = "/customerlist", .extra = {{"TALVINOR_ALIAS_DBDEMOS", database}}});
  const std::string before = SendFastCgi(server.Socket(), list.env, "").output;
  EXPECT_EQ(before, RunCgi(Program(), list).output);
  ASSERT_EQ(std::system(("cp " + database + " " + next + " && sqlite3 " + next +
                         " \"UPDATE customer SET Company = 'Renamed Over Divers' WHERE CustNo = 1221\" && mv " + next +
                         " " + database)
                            .c_str()),
            0);
  const std::string after = SendFastCgi(server.Socket(), list.env, "").output;
  EXPECT_NE(after.find("Renamed Over Divers"), std::string::npos);
  EXPECT_EQ(after, RunCgi(Program(), list).output);
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  std::remove(database.c_str());
  ::rmdir(folder);
}

// The process keeps its database connections between requests: whatever
// happens to the files between two requests, each answer is the CGI
// program's. Changes in place (rows, a column, the file cut to nothing, its
// bytes replaced by another database's or a WAL database's), a file renamed
// over, two aliases in turn on the same pages, failures between good pages.
TEST(FastCgiProgram, KeepsNothingOfADatabaseThatChangedBetweenRequests) {
  char folder[] = "/tmp/talvinor-fastcgi-db-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string a = dir + "/a.sqlite";
  const std::string b = dir + "/b.sqlite";
  const std::string sample = SampleDatabase();
  ASSERT_EQ(std::system(("cp " + sample + " " + a + " && cp " + sample + " " + b + " && cp " + sample + " " + dir +
                         "/saved.sqlite && sqlite3 " + b +
                         " \"UPDATE customer SET Company = 'Other Alias Divers' WHERE CustNo = 1221\"")
                            .c_str()),
            0);
  struct Step {
    std::string change;  // a shell command run in the folder first
    std::string database;
    std::string path;
    std::string query = "";
  };
  const std::string list = "/customerlist";
  const std::string orders = "/runquery";
  const std::string employees = "/employeelist";
  const std::string species = "/biolife";
  const std::string customer = "CustNo=1221";
  const std::vector<Step> steps = {
      {"", a, list},
      {"", a, orders, customer},
      {"", a, employees},
      {"", a, species},
      {"sqlite3 a.sqlite \"UPDATE customer SET Company = 'Changed In Place' WHERE CustNo = 1221\"", a, list},
      {"sqlite3 a.sqlite \"UPDATE orders SET ShipDate = '2001-02-03 00:00:00' WHERE CustNo = 1221\"", a, orders,
       customer},
      {"sqlite3 a.sqlite \"ALTER TABLE employee ADD COLUMN Badge TEXT DEFAULT 'Added Column'\"", a, employees},
      {"sqlite3 a.sqlite \"UPDATE biolife SET Category = 'Changed' WHERE rowid = (SELECT min(rowid) FROM biolife)\"", a,
       species},
      {"", b, list},
      {"", a, list},
      {"", b, orders, customer},
      {"", a, orders, customer},
      {"", b, list},
      {"sqlite3 b.sqlite \"DROP TABLE employee\"", b, employees},
      {"", a, employees},
      {"", dir + "/missing.sqlite", list},
      {"", a, list},
      {": > a.sqlite", a, list},
      {"cat saved.sqlite > a.sqlite", a, list},
      {"cat b.sqlite > a.sqlite", a, list},
      {"cp saved.sqlite wal.sqlite && sqlite3 wal.sqlite 'PRAGMA journal_mode=WAL' >/dev/null && "
       "cat wal.sqlite > a.sqlite",
       a, list},
      {"cat saved.sqlite > a.sqlite", a, list},
      {"cp saved.sqlite next.sqlite && sqlite3 next.sqlite \"UPDATE customer SET Company = 'Renamed Over' WHERE "
       "CustNo = 1221\" && mv next.sqlite a.sqlite",
       a, list},
      {"", a, orders, customer},
  };
  // The process may read the folder of a database its environment names.
  FastCgiServer server(Program(), {{"TALVINOR_ALIAS_DBDEMOS", a}});
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (!step.change.empty()) {
      ASSERT_EQ(std::system(("cd " + dir + " && " + step.change).c_str()), 0) << step.change;
    }
    const Case c{
        step.path + " on " + step.database.substr(dir.size() + 1),
        MakeRequest({.path = step.path, .query = step.query, .extra = {{"TALVINOR_ALIAS_DBDEMOS", step.database}}})};
    ExpectSameAsCgi(server.Socket(), c, "step " + std::to_string(i) + " (" + step.change + "): ");
  }
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(server.Stop(SIGTERM), 0);
  ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

// A request that fails, a client that goes away in the middle of a picture or
// of its body, a body cut short: each ends its own request only.
TEST(FastCgiProgram, ARequestThatFailsOrIsAbandonedLeavesTheNextOneWhole) {
  FastCgiServer server(Program());
  const Case good{"customer list", MakeRequest({.path = "/customerlist"})};
  const Case failing{"broken cookie", MakeRequest({.path = "/Root", .extra = {{"HTTP_COOKIE", "TheCookie=%"}}})};
  const Case picture{"picture", MakeRequest({.path = "/getimage", .query = "id=90010"})};
  ExpectSameAsCgi(server.Socket(), failing, "");
  ExpectSameAsCgi(server.Socket(), good, "after a failure: ");
  const FastCgiAnswer cut = SendFastCgi(server.Socket(), picture.request.env, "", 200);
  EXPECT_FALSE(cut.ended);
  ExpectSameAsCgi(server.Socket(), good, "after a client went away: ");
  ExpectSameAsCgi(server.Socket(), picture, "after a client went away: ");
  // The server says the body is longer than it sends.
  const Case short_body{
      "short body",
      MakeRequest({.path = "/Root", .method = "POST", .body = "abc", .extra = {{"CONTENT_LENGTH", "1000000"}}})};
  ExpectSameAsCgi(server.Socket(), short_body, "");
  ExpectSameAsCgi(server.Socket(), good, "after a short body: ");
  // The client goes away while the body is being read.
  const CgiRequest posted =
      MakeRequest({.path = "/runquery", .query = "CustNo=1221", .method = "POST", .body = std::string(100000, 'x')});
  testing_support::AbandonFastCgi(server.Socket(), posted.env, std::string(30000, 'x'));
  ExpectSameAsCgi(server.Socket(), good, "after a body that was not read to its end: ");
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// A request whose page is answered before its body is read to the end, or
// without reading it at all: the connection stays open until the server has
// sent the whole body, however large, since a server whose sending fails
// takes the request for failed whatever the answer. The next request is
// whole.
TEST(FastCgiProgram, TakesTheWholeBodyOfARequestWhoseBodyThePageLeaves) {
  FastCgiServer server(Program());
  const Case good{"customer list", MakeRequest({.path = "/customerlist"})};
  for (const std::size_t size : {std::size_t{20000}, std::size_t{70000}, std::size_t{400000}}) {
    const std::string body(size, 'x');
    // The module reads as much of the body as it is told there is.
    CgiRequest told = MakeRequest({.path = "/runquery", .query = "CustNo=1221", .method = "POST", .body = body});
    CgiRequest untold = MakeRequest({.path = "/customerlist"});
    untold.body = body;
    CgiRequest shorter = MakeRequest({.path = "/runquery", .query = "CustNo=1221", .method = "POST", .body = "a=b"});
    shorter.body = "a=b" + body;
    for (const auto& [what, request] : {std::pair{"told", told}, {"untold", untold}, {"told less", shorter}}) {
      const FastCgiAnswer answer = SendFastCgi(server.Socket(), request.env, request.body);
      EXPECT_TRUE(answer.sent) << what << " body of " << size;
      EXPECT_TRUE(answer.ended) << what << " body of " << size;
      EXPECT_EQ(answer.output, RunCgi(Program(), request).output) << what << " body of " << size;
    }
    ExpectSameAsCgi(server.Socket(), good, "after bodies of " + std::to_string(size) + ": ");
  }
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// The process is confined before its first request: it may read the folders
// of the databases its own environment names, and no other.
TEST(FastCgiProgram, ReadsOnlyTheDatabaseFoldersItsEnvironmentNames) {
  char folder[] = "/tmp/talvinor-fastcgi-db-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string elsewhere = std::string(folder) + "/dbdemos.sqlite";
  ASSERT_EQ(std::system(("cp " + SampleDatabase() + " " + elsewhere).c_str()), 0);
  const CgiRequest list = MakeRequest({.path = "/customerlist", .extra = {{"TALVINOR_ALIAS_DBDEMOS", elsewhere}}});
  const std::string cgi = RunCgi(Program(), list).output;
  ASSERT_EQ(cgi.rfind("Status: 200 OK\r\n", 0), 0u) << cgi;
  {
    FastCgiServer confined(Program());
    const std::string refused = SendFastCgi(confined.Socket(), list.env, "").output;
    if (refused == cgi) {
      GTEST_SKIP() << "the kernel applies no file access rules (Landlock)";
    }
    EXPECT_EQ(refused.rfind("Status: 500 Internal Server Error\r\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("unable to open database file"), std::string::npos) << refused;
    EXPECT_EQ(confined.Stop(SIGTERM), 0);
  }
  FastCgiServer allowed(Program(), {{"TALVINOR_ALIAS_OTHER", std::string(folder) + "/other.sqlite"}});
  EXPECT_EQ(SendFastCgi(allowed.Socket(), list.env, "").output, cgi);
  EXPECT_EQ(allowed.Stop(SIGTERM), 0);
  std::remove(elsewhere.c_str());
  ::rmdir(folder);
}

// The resident memory of process pid in KiB, as the kernel counts it.
long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A request may bring any number of alias variables that no page names:
// serving it costs in proportion to them, its answer is the one without
// them, and it leaves nothing behind, neither names that the next request
// would look through nor their memory.
TEST(FastCgiProgram, ARequestWithManyAliasesLeavesNothingBehind) {
  FastCgiServer server(Program());
  const CgiRequest list = MakeRequest({.path = "/customerlist"});
  const CgiRequest orders = MakeRequest({.path = "/runquery", .query = "CustNo=1221"});
  const std::string expected_list = RunCgi(Program(), list).output;
  const std::string expected_orders = RunCgi(Program(), orders).output;
  // The heap the pages grow is kept between requests: it is grown first.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(SendFastCgi(server.Socket(), list.env, "").output, expected_list);
    ASSERT_EQ(SendFastCgi(server.Socket(), orders.env, "").output, expected_orders);
  }
  const long before = ResidentKilobytes(server.Pid());
  ASSERT_GT(before, 0);
  CgiRequest many = orders;
  for (int i = 0; i < 40000; ++i) {
    many.env.emplace_back("TALVINOR_ALIAS_N" + std::to_string(i), "/nonexistent/" + std::to_string(i) + ".sqlite");
  }
  const auto start = std::chrono::steady_clock::now();
  const FastCgiAnswer answer = SendFastCgi(server.Socket(), many.env, "");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(answer.ended);
  EXPECT_EQ(answer.output, expected_orders);
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(SendFastCgi(server.Socket(), list.env, "").output, expected_list);
#if !defined(TEST_ADDRESS_SANITIZER)
  const long after = ResidentKilobytes(server.Pid());
  // (The sanitizer runtime holds freed memory back on purpose.)
  EXPECT_LT(after - before, 3 * 1024) << "KiB resident before " << before << ", after " << after;
#endif
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// A client that stops sending, in its request's parameters or in its body,
// holds the process no longer than the read deadline its environment sets:
// that connection is closed and the next request answered.
TEST(FastCgiProgram, ClosesARequestNotReadWithinTheDeadlineAndServesTheNext) {
  FastCgiServer server(Program(), {{"TALVINOR_FASTCGI_READ_SECONDS", "1"}});
  const Case list{"customer list", MakeRequest({.path = "/customerlist"})};
  const std::string expected = RunCgi(Program(), list.request).output;
  const CgiRequest posted =
      MakeRequest({.path = "/runquery", .query = "CustNo=1221", .method = "POST", .body = std::string(1000, 'x')});
  const struct {
    const char* what;
    bool params_whole;
    std::string body_part;
  } cases[] = {
      {"in its parameters", false, ""},
      {"before its body", true, ""},
      {"in its body", true, std::string(300, 'x')},
  };
  for (const auto& c : cases) {
    testing_support::StalledFastCgi stalled(server.Socket(), posted.env, c.params_whole, c.body_part);
    ASSERT_TRUE(stalled.Connected()) << c.what;
    const auto start = std::chrono::steady_clock::now();
    auto pending = std::async(std::launch::async, [&] { return SendFastCgi(server.Socket(), list.request.env, ""); });
    if (pending.wait_for(std::chrono::seconds(8)) != std::future_status::ready) {
      ADD_FAILURE() << c.what << ": the next request was not answered within 8 s";
      server.Stop(SIGKILL);
    }
    const FastCgiAnswer answer = pending.get();
    const auto took = std::chrono::steady_clock::now() - start;
    if (!server.Running()) break;
    EXPECT_TRUE(answer.ended) << c.what;
    EXPECT_EQ(answer.output, expected) << c.what;
    // It waited for the stalled one's deadline: one second, not the default.
    EXPECT_GE(took, std::chrono::milliseconds(500)) << c.what;
    EXPECT_LT(took, std::chrono::seconds(6)) << c.what;
    EXPECT_TRUE(stalled.ClosedWithin(1000)) << c.what;
  }
  // A body whose bytes come within the deadline is read whole.
  const Case slow{"slow body", posted};
  const FastCgiAnswer answer = SendFastCgi(server.Socket(), posted.env, posted.body, static_cast<std::size_t>(-1),
                                           [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  EXPECT_TRUE(answer.ended);
  EXPECT_EQ(answer.output, RunCgi(Program(), posted).output);
  ExpectSameAsCgi(server.Socket(), list, "after the stalled requests: ");
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// A stop signal that comes while the process waits on a stalled request ends
// it within a second, not at the deadline: the process exits as when idle.
TEST(FastCgiProgram, EndsAStalledReadPromptlyOnSIGTERM) {
  const CgiRequest posted =
      MakeRequest({.path = "/runquery", .query = "CustNo=1221", .method = "POST", .body = std::string(1000, 'x')});
  for (const bool params_whole : {false, true}) {
    FastCgiServer server(Program());
    testing_support::StalledFastCgi stalled(server.Socket(), posted.env, params_whole);
    ASSERT_TRUE(stalled.Connected());
    // Long enough for the process to be reading it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.Stop(SIGTERM, 4000), 0) << (params_whole ? "in its body" : "in its parameters");
  }
}

TEST(FastCgiProgram, StopsOnSIGTERMOrSIGUSR1WhenIdleWithExitCodeZero) {
  for (const int signal : {SIGTERM, SIGUSR1}) {
    FastCgiServer server(Program());
    const Case good{"home", MakeRequest({.path = "/redirect"})};
    ExpectSameAsCgi(server.Socket(), good, "");
    EXPECT_EQ(server.Stop(signal, 5000), 0) << signal;
  }
}

// A stop signal that comes while a request is being read lets that request
// finish with its whole answer; then the process ends.
TEST(FastCgiProgram, FinishesTheRequestInHandOnSIGTERM) {
  FastCgiServer server(Program());
  const CgiRequest posted = MakeRequest({.path = "/Root", .method = "POST", .body = "name=value&more=1"});
  const FastCgiAnswer answer = SendFastCgi(server.Socket(), posted.env, posted.body, static_cast<std::size_t>(-1), [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::kill(server.Pid(), SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  });
  EXPECT_TRUE(answer.ended);
  EXPECT_NE(answer.output.find("Number of hits from this browser  = 1"), std::string::npos) << answer.output;
  EXPECT_EQ(server.Stop(0, 5000), 0);
}

// A pool of processes on one socket, as spawn-fcgi starts them: with more
// clients than processes every answer is whole, and every process, idle
// again, stops on SIGTERM.
TEST(FastCgiProgram, APoolOnOneSocketAnswersEveryClientAndEveryProcessStops) {
  FastCgiServer pool(Program(), {}, 3);
  const CgiRequest list = MakeRequest({.path = "/customerlist"});
  const std::string expected = RunCgi(Program(), list).output;
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int client = 0; client < 6; ++client) {
    clients.emplace_back([&] {
      for (int i = 0; i < 30; ++i) {
        const FastCgiAnswer answer = SendFastCgi(pool.Socket(), list.env, "");
        if (!answer.sent || !answer.ended || answer.output != expected) ++wrong;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(pool.Running());
  EXPECT_EQ(pool.Stop(SIGTERM, 5000), 0);
}

TEST(FastCgiProgram, EndsWithExitCodeZeroOnSIGTERMUnderLoad) {
  FastCgiServer server(Program());
  const CgiRequest list = MakeRequest({.path = "/customerlist"});
  const std::string expected = RunCgi(Program(), list).output;
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int client = 0; client < 4; ++client) {
    clients.emplace_back([&] {
      for (;;) {
        const FastCgiAnswer answer = SendFastCgi(server.Socket(), list.env, "");
        if (!answer.connected) return;
        if (answer.ended) {
          ++answered;
          if (answer.output != expected) ++wrong;
        } else if (!answer.output.empty()) {
          // Cut short: a request is either answered whole or not taken.
          ++wrong;
        }
      }
    });
  }
  while (answered < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const int code = server.Stop(SIGTERM);
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
