// Whole-program tests of the FastCGI mode: the installed talvinor started as
// a process manager starts it, its answers compared byte for byte with the
// CGI program's for the same variables and body.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "data/test_database.h"
#include "support/address_sanitizer.h"
#include "support/fastcgi_client.h"
#include "support/page_request.h"
#include "support/run_cgi.h"
#include "support/temp_folder.h"

namespace {

using testing_support::CgiRequest;
using testing_support::FastCgiAnswer;
using testing_support::FastCgiServer;
using testing_support::MakeRequest;
using testing_support::PageRequest;
using testing_support::RunCgi;
using testing_support::SendFastCgi;
using testing_support::StagedProgram;
using testing_support::TempFolder;
using testing_support::Variables;

struct Case {
  std::string name;
  CgiRequest request;
};

std::string Program() { return StagedProgram("talvinor"); }

std::string SampleDatabase() { return std::string(TEST_BINARY_DIR) + "/stage/share/talvinor/dbdemos.sqlite"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes bytes into the file at path, truncating it in place when it is
// there: the same file, not a new one under its name.
void WriteInPlace(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// A copy of the sample database at path, with sql run on it.
void CopySample(const std::string& path, const std::string& sql = "") {
  WriteInPlace(path, ReadFile(SampleDatabase()));
  if (!sql.empty()) data_test::RunSql(path, sql);
}

// The talvinor requests of the benchmark's cases, each with its body.
std::vector<Case> BenchCases() {
  std::vector<Case> cases;
  std::ifstream file(std::string(TEST_SOURCE_DIR) + "/bench/common/cases.tsv");
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    if (fields.size() < 3 || fields[1] != "talvinor") continue;
    Case c{fields[0], {}};
    if (fields[2] != "-") {
      std::ifstream body(std::string(TEST_SOURCE_DIR) + "/bench/common/" + fields[2], std::ios::binary);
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
  ASSERT_GE(cases.size(), 10u) << "bench/common/cases.tsv was not read";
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
  const TempFolder folder("fastcgi-db");
  const std::string other = folder / "other.sqlite";
  CopySample(other, "UPDATE customer SET Company = 'Process Alias Divers' WHERE CustNo = 1221");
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
}

TEST(FastCgiProgram, SeesADatabaseRenamedOverItBetweenTwoRequests) {
  const TempFolder folder("fastcgi-db");
  const std::string database = folder / "dbdemos.sqlite";
  const std::string next = folder / "next.sqlite";
  CopySample(database);
  FastCgiServer server(Program(), {{"TALVINOR_ALIAS_DBDEMOS", database}});
  const CgiRequest list = MakeRequest({.path = "/customerlist", .extra = {{"TALVINOR_ALIAS_DBDEMOS", database}}});
  const std::string before = SendFastCgi(server.Socket(), list.env, "").output;
  EXPECT_EQ(before, RunCgi(Program(), list).output);
  WriteInPlace(next, ReadFile(database));
  data_test::RunSql(next, "UPDATE customer SET Company = 'Renamed Over Divers' WHERE CustNo = 1221");
  std::filesystem::rename(next, database);
  const std::string after = SendFastCgi(server.Socket(), list.env, "").output;
  EXPECT_NE(after.find("Renamed Over Divers"), std::string::npos);
  EXPECT_EQ(after, RunCgi(Program(), list).output);
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// The process keeps its database connections between requests: whatever
// happens to the files between two requests, each answer is the CGI
// program's. Changes in place (rows, a column, the file cut to nothing, its
// bytes replaced by another database's or a WAL database's), a file renamed
// over, two aliases in turn on the same pages, failures between good pages.
TEST(FastCgiProgram, KeepsNothingOfADatabaseThatChangedBetweenRequests) {
  const TempFolder folder("fastcgi-db");
  const std::string dir = folder.path();
  const std::string a = folder / "a.sqlite";
  const std::string b = folder / "b.sqlite";
  const std::string saved = folder / "saved.sqlite";
  CopySample(a);
  CopySample(b, "UPDATE customer SET Company = 'Other Alias Divers' WHERE CustNo = 1221");
  CopySample(saved);
  // What changes in the folder before a request.
  struct Change {
    std::string what;
    std::function<void()> make;
  };
  const auto sql = [](const std::string& path, const std::string& statement) {
    return Change{statement + " on " + path.substr(path.rfind('/') + 1), [=] { data_test::RunSql(path, statement); }};
  };
  const auto overwrite = [&](const std::string& from) {
    return Change{"a.sqlite overwritten in place by " + from.substr(from.rfind('/') + 1),
                  [=] { WriteInPlace(a, ReadFile(from)); }};
  };
  const Change none{"", nullptr};
  const Change cut{"a.sqlite cut to nothing", [=] { WriteInPlace(a, ""); }};
  const std::string wal_copy = folder / "wal.sqlite";
  const std::string next = folder / "next.sqlite";
  const Change wal{"a.sqlite overwritten in place by a WAL database", [=] {
                     WriteInPlace(wal_copy, ReadFile(saved));
                     data_test::RunSql(wal_copy, "PRAGMA journal_mode=WAL");
                     WriteInPlace(a, ReadFile(wal_copy));
                   }};
  const Change renamed{"a.sqlite renamed over by a changed copy", [=] {
                         WriteInPlace(next, ReadFile(saved));
                         data_test::RunSql(next, "UPDATE customer SET Company = 'Renamed Over' WHERE CustNo = 1221");
                         std::filesystem::rename(next, a);
                       }};
  struct Step {
    Change change;  // made in the folder first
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
      {none, a, list},
      {none, a, orders, customer},
      {none, a, employees},
      {none, a, species},
      {sql(a, "UPDATE customer SET Company = 'Changed In Place' WHERE CustNo = 1221"), a, list},
      {sql(a, "UPDATE orders SET ShipDate = '2001-02-03 00:00:00' WHERE CustNo = 1221"), a, orders, customer},
      {sql(a, "ALTER TABLE employee ADD COLUMN Badge TEXT DEFAULT 'Added Column'"), a, employees},
      {sql(a, "UPDATE biolife SET Category = 'Changed' WHERE rowid = (SELECT min(rowid) FROM biolife)"), a, species},
      {none, b, list},
      {none, a, list},
      {none, b, orders, customer},
      {none, a, orders, customer},
      {none, b, list},
      {sql(b, "DROP TABLE employee"), b, employees},
      {none, a, employees},
      {none, dir + "/missing.sqlite", list},
      {none, a, list},
      {cut, a, list},
      {overwrite(saved), a, list},
      {overwrite(b), a, list},
      {wal, a, list},
      {overwrite(saved), a, list},
      {renamed, a, list},
      {none, a, orders, customer},
  };
  // The process may read the folder of a database its environment names.
  FastCgiServer server(Program(), {{"TALVINOR_ALIAS_DBDEMOS", a}});
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.change.make) {
      ASSERT_NO_THROW(step.change.make()) << step.change.what;
    }
    const Case c{
        step.path + " on " + step.database.substr(dir.size() + 1),
        MakeRequest({.path = step.path, .query = step.query, .extra = {{"TALVINOR_ALIAS_DBDEMOS", step.database}}})};
    ExpectSameAsCgi(server.Socket(), c, "step " + std::to_string(i) + " (" + step.change.what + "): ");
  }
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(server.Stop(SIGTERM), 0);
}

// A copy of the sample database made in one transaction by the engine's
// shell: its tables created in the sample's order (order "ASC") or the other
// way round ("DESC"), every row copied, customer 1221's company set to
// company, the indexes made. Files made alike share the header's change
// counter, page count, free pages and schema cookie.
void MakeAlike(const std::string& path, const std::string& order, const std::string& company) {
  const std::string sample = SampleDatabase();
  const std::string ask = "sqlite3 " + sample + " \"SELECT ";
  const std::string script =
      "rm -f " + path + " && { echo \"ATTACH '" + sample + "' AS s; BEGIN;\"; " + ask +
      "sql || ';' FROM sqlite_master WHERE type = 'table' ORDER BY rowid " + order + "\"; " + ask +
      "'INSERT INTO main.' || name || ' SELECT * FROM s.' || name || ';' FROM sqlite_master WHERE type = 'table' "
      "ORDER BY rowid\"; echo \"UPDATE customer SET Company = '" +
      company + "' WHERE CustNo = 1221;\"; " + ask +
      "sql || ';' FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid\"; echo 'COMMIT;'; } | "
      "sqlite3 " +
      path;
  ASSERT_EQ(std::system(script.c_str()), 0) << script;
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Bytes 24 to 39 of a database's header: the change counter, the page count
// and the free pages, which the engine compares to keep its cached pages.
std::string HeaderMarks(const std::string& path) { return ReadBytes(path).substr(24, 16); }

ino_t Inode(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Waits until the file's modification and change times are more than a
// second old: only then may a process keep its connection to it.
void WaitUntilSettled(const std::string& path) {
  const auto nanoseconds = [](const struct timespec& time) {
    return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  for (;;) {
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0) << path;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long newest = std::max(nanoseconds(status.st_mtim), nanoseconds(status.st_ctim));
    if (nanoseconds(now) - newest > 1'100'000'000) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Whether the process pid holds the file at path open.
bool HeldOpenBy(pid_t pid, const std::string& path) {
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code link_error;
    if (std::filesystem::read_symlink(fd.path(), link_error) == path) return true;
  }
  return false;
}

// A database copied in place (cp onto the file: the same inode) over one made
// alike, whose header the engine cannot tell from the old one's, while the
// process keeps a connection to it: every page then answers as the CGI
// program does, from the new file. With one company renamed the orders page
// names the new company; with the tables created in the other order no page
// says the valid file is malformed.
TEST(FastCgiProgram, AnswersFromADatabaseCopiedInPlaceOverOneMadeAlike) {
  const TempFolder folder("fastcgi-db");
  const std::string& dir = folder.path();
  const std::string original = dir + "/a.sqlite";
  const std::string live = dir + "/live.sqlite";
  MakeAlike(original, "ASC", "Tidewater Dive Centre");
  struct Alike {
    const char* what;
    const char* order;
    const char* company;
  };
  const Alike cases[] = {
      {"one company renamed", "ASC", "Tidewater Dive CentrX"},
      {"the tables created in the other order", "DESC", "Tidewater Dive Centre"},
  };
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"/runquery", "CustNo=1221"}, {"/customerlist", ""}, {"/employeelist", ""}, {"/biolife", ""}};
  const auto page_case = [&](const std::pair<std::string, std::string>& page) {
    return Case{page.first,
                MakeRequest({.path = page.first, .query = page.second, .extra = {{"TALVINOR_ALIAS_DBDEMOS", live}}})};
  };
  const Case orders = page_case(pages[0]);
  for (const Alike& alike : cases) {
    const std::string other = dir + "/b.sqlite";
    MakeAlike(other, alike.order, alike.company);
    ASSERT_EQ(HeaderMarks(original), HeaderMarks(other)) << alike.what << ": the fixture's headers differ";
    ASSERT_NE(ReadBytes(original), ReadBytes(other)) << alike.what;
    ASSERT_EQ(std::system(("cp " + original + " " + live).c_str()), 0);
    // A process of its own, whose engine has read only the orders page's
    // part of the file when the first copy comes.
    FastCgiServer server(Program(), {{"TALVINOR_ALIAS_DBDEMOS", live}});
    // Back and forth: each copy lands on a connection the process keeps.
    for (const std::string& next : {other, original}) {
      const std::string where = std::string(alike.what) + ", copied from " + next.substr(dir.size() + 1) + ": ";
      WaitUntilSettled(live);
      for (int i = 0; i < 3; ++i) ExpectSameAsCgi(server.Socket(), orders, where + "before: ");
      ASSERT_TRUE(HeldOpenBy(server.Pid(), live)) << where << "the process keeps no connection to the file";
      const ino_t inode = Inode(live);
      ASSERT_EQ(std::system(("cp " + next + " " + live).c_str()), 0);
      ASSERT_EQ(Inode(live), inode) << "cp did not write in place";
      for (const auto& page : pages) ExpectSameAsCgi(server.Socket(), page_case(page), where + "after: ");
      if (next == other) {
        const std::string answer = SendFastCgi(server.Socket(), orders.request.env, "").output;
        EXPECT_NE(answer.find(std::string("Orders for: ") + alike.company), std::string::npos) << where << answer;
      }
    }
    EXPECT_TRUE(server.Running());
    EXPECT_EQ(server.Stop(SIGTERM), 0);
  }
}

// Two databases made alike copied in place over the live one in turn, every
// 60 to 90 ms in bursts with pauses long enough for the process to keep its
// connection, while two clients ask for pages. Every answer is the page of
// one of the two files or the failure page; an answer to a request that
// began after a copy ended and ended before the next began is the page of
// the file then in place, never the other's.
TEST(FastCgiProgram, InPlaceCopiesUnderLoadNeverAnswerFromTheFileReplaced) {
  const TempFolder folder("fastcgi-db");
  const std::string& dir = folder.path();
  const std::string live = dir + "/live.sqlite";
  const std::string files[2] = {dir + "/a.sqlite", dir + "/b.sqlite"};
  MakeAlike(files[0], "ASC", "Tidewater Dive Centre");
  MakeAlike(files[1], "ASC", "Tidewater Dive CentrX");
  ASSERT_EQ(HeaderMarks(files[0]), HeaderMarks(files[1])) << "the fixture's headers differ";
  const std::string bytes[2] = {ReadBytes(files[0]), ReadBytes(files[1])};
  ASSERT_EQ(std::system(("cp " + files[0] + " " + live).c_str()), 0);
  const std::vector<std::pair<std::string, std::string>> pages = {{"/runquery", "CustNo=1221"}, {"/customerlist", ""}};
  std::vector<CgiRequest> requests;
  std::vector<std::array<std::string, 2>> expected;
  for (const auto& [path, query] : pages) {
    requests.push_back(MakeRequest({.path = path, .query = query, .extra = {{"TALVINOR_ALIAS_DBDEMOS", live}}}));
    std::array<std::string, 2> answers;
    for (int f = 0; f < 2; ++f) {
      answers[f] = RunCgi(Program(),
                          MakeRequest({.path = path, .query = query, .extra = {{"TALVINOR_ALIAS_DBDEMOS", files[f]}}}))
                       .output;
      ASSERT_EQ(answers[f].rfind("Status: 200 OK\r\n", 0), 0u) << answers[f];
    }
    ASSERT_NE(answers[0], answers[1]) << path;
    expected.push_back(answers);
  }
  WaitUntilSettled(live);
  FastCgiServer server(Program(), {{"TALVINOR_ALIAS_DBDEMOS", live}});
  // Odd while a copy is being written; copy k (from 1) leaves files[k % 2].
  std::atomic<unsigned> generation{0};
  std::atomic<bool> done{false};
  std::thread copier([&] {
    std::mt19937 random(std::random_device{}());
    unsigned copies = 0;
    for (int burst = 0; burst < 2; ++burst) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1300));
      for (int i = 0; i < 10; ++i) {
        ++copies;
        ++generation;
        const std::string& from = bytes[copies % 2];
        const int fd = ::open(live.c_str(), O_WRONLY | O_TRUNC);
        // Written in pieces, as cp writes: a reader may find it half written.
        for (std::size_t at = 0; fd >= 0 && at < from.size(); at += 65536) {
          if (::write(fd, from.data() + at, std::min<std::size_t>(65536, from.size() - at)) < 0) break;
        }
        if (fd >= 0) ::close(fd);
        ++generation;
        std::this_thread::sleep_for(std::chrono::milliseconds(60 + random() % 31));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    done = true;
  });
  struct Tally {
    int checked = 0;  // answers whose file was known
    int stale = 0;
    int other = 0;
    int failures = 0;
    std::string first_wrong;
  };
  const auto client = [&](Tally& tally, std::size_t first_page) {
    for (std::size_t n = first_page; !done; ++n) {
      const std::size_t page = n % requests.size();
      const unsigned begun = generation;
      const FastCgiAnswer answer = SendFastCgi(server.Socket(), requests[page].env, "");
      const unsigned ended = generation;
      const bool failure = answer.output.rfind("Status: 500 Internal Server Error\r\n", 0) == 0 &&
                           answer.output.find("<h1>Internal Application Error</h1>") != std::string::npos;
      const bool from_a = answer.output == expected[page][0];
      const bool from_b = answer.output == expected[page][1];
      if (!answer.ended || (!failure && !from_a && !from_b)) {
        ++tally.other;
        if (tally.first_wrong.empty()) tally.first_wrong = answer.output;
        continue;
      }
      if (failure) ++tally.failures;
      if (begun != ended || begun % 2 != 0) continue;
      ++tally.checked;
      const bool in_place_is_b = (begun / 2) % 2 == 1;
      if (!(in_place_is_b ? from_b : from_a)) {
        ++tally.stale;
        if (tally.first_wrong.empty()) tally.first_wrong = answer.output;
      }
    }
  };
  Tally tallies[2];
  std::thread first(client, std::ref(tallies[0]), 0);
  std::thread second(client, std::ref(tallies[1]), 1);
  copier.join();
  first.join();
  second.join();
  for (const Tally& tally : tallies) {
    EXPECT_EQ(tally.stale, 0) << tally.first_wrong;
    EXPECT_EQ(tally.other, 0) << tally.first_wrong;
    // Most requests fall between copies: a run that checked few shows nothing.
    EXPECT_GE(tally.checked, 100) << tally.failures << " failure pages";
  }
  EXPECT_EQ(generation, 40u);
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(server.Stop(SIGTERM), 0);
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
  const TempFolder folder("fastcgi-db");
  const std::string elsewhere = folder / "dbdemos.sqlite";
  CopySample(elsewhere);
  const CgiRequest list = MakeRequest({.path = "/customerlist", .extra = {{"TALVINOR_ALIAS_DBDEMOS", elsewhere}}});
  const std::string cgi = RunCgi(Program(), list).output;
  ASSERT_EQ(cgi.rfind("Status: 200 OK\r\n", 0), 0u) << cgi;
  {
    FastCgiServer confined(Program());
    const FastCgiAnswer answer = SendFastCgi(confined.Socket(), list.env, "");
    const std::string& refused = answer.output;
    if (refused == cgi) {
      GTEST_SKIP() << "the kernel applies no file access rules (Landlock)";
    }
    EXPECT_EQ(refused.rfind("Status: 500 Internal Server Error\r\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("unable to open database file"), std::string::npos) << refused;
    // The error log says it was the confinement, and what it allows: the
    // folder of the sample database beside the program.
    const std::string programs = std::filesystem::canonical(std::filesystem::path(Program()).parent_path());
    EXPECT_NE(answer.errors.find("database DBDEMOS is \"" + elsewhere +
                                 "\" (from TALVINOR_ALIAS_DBDEMOS): Permission denied"),
              std::string::npos)
        << answer.errors;
    EXPECT_NE(answer.errors.find("; it was the confinement: this process may read files only beneath " + programs +
                                 "/../../share/talvinor; what to do: set TALVINOR_ALIAS_DBDEMOS in the environment"),
              std::string::npos)
        << answer.errors;
    EXPECT_EQ(confined.Stop(SIGTERM), 0);
  }
  FastCgiServer allowed(Program(), {{"TALVINOR_ALIAS_OTHER", folder / "other.sqlite"}});
  EXPECT_EQ(SendFastCgi(allowed.Socket(), list.env, "").output, cgi);
  EXPECT_EQ(allowed.Stop(SIGTERM), 0);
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

// A large request's heap is kept while requests come, for the next one, and
// given back once the process has no work: a body of 6 MiB (read whole into
// blocks of up to 8 MiB, about 16 MiB in all, which stay in the heap) leaves
// a process that then waits for its next connection about as small as it was.
TEST(FastCgiProgram, GivesBackTheHeapOfALargeRequestOnceIdle) {
  FastCgiServer server(Program());
  const CgiRequest list = MakeRequest({.path = "/customerlist"});
  const CgiRequest posted = MakeRequest({.path = "/customerlist", .method = "POST", .body = std::string(6 << 20, 'x')});
  const std::string expected_list = RunCgi(Program(), list).output;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SendFastCgi(server.Socket(), list.env, "").output, expected_list);
  const long before = ResidentKilobytes(server.Pid());
  ASSERT_GT(before, 0);
  const FastCgiAnswer answer = SendFastCgi(server.Socket(), posted.env, posted.body);
  EXPECT_TRUE(answer.ended);
  EXPECT_EQ(answer.output, RunCgi(Program(), posted).output);
#if !defined(TEST_ADDRESS_SANITIZER)
  // (The sanitizer runtime holds freed memory back on purpose.) The process
  // gives the heap back a tenth of a second into its wait: two seconds is
  // ample on a loaded machine.
  long after = ResidentKilobytes(server.Pid());
  for (int wait = 0; wait < 40 && after - before >= 3 * 1024; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    after = ResidentKilobytes(server.Pid());
  }
  EXPECT_LT(after - before, 3 * 1024) << "KiB resident before " << before << ", after " << after;
#endif
  // An idle process, its heap given back, serves the next request and stops
  // when told to, however long it has waited.
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(SendFastCgi(server.Socket(), list.env, "").output, expected_list);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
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

TEST(FastCgiProgram, StopsOnSIGTERMSIGUSR1OrSIGHUPWhenIdleWithExitCodeZero) {
  for (const int signal : {SIGTERM, SIGUSR1, SIGHUP}) {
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

// A reload (SIGHUP) never cuts the request in hand: one whose last byte comes
// well after the second a stop leaves a reading still gets its whole answer,
// where a stop (SIGTERM) cuts the same request short. Either way the process
// then ends with exit code 0.
TEST(FastCgiProgram, FinishesTheRequestInHandOnSIGHUPHoweverSlowItsBody) {
  const CgiRequest posted = MakeRequest({.path = "/Root", .method = "POST", .body = "name=value&more=1"});
  const struct {
    int signal;
    bool answered;
  } cases[] = {{SIGHUP, true}, {SIGTERM, false}};
  for (const auto& c : cases) {
    FastCgiServer server(Program());
    const FastCgiAnswer answer =
        SendFastCgi(server.Socket(), posted.env, posted.body, static_cast<std::size_t>(-1), [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          ::kill(server.Pid(), c.signal);
          std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        });
    const bool whole = answer.ended && answer.output.find("Number of hits from this browser  = 1") != std::string::npos;
    EXPECT_EQ(whole, c.answered) << c.signal << ": " << answer.output;
    EXPECT_EQ(server.Stop(0, 5000), 0) << c.signal;
  }
}

// A server may connect and write its request a moment later. A stop or
// reload that comes in between, while the process waits for the
// connection's first bytes, must not lose that request: it is answered
// whole, then the process ends.
TEST(FastCgiProgram, AnswersAConnectionWhoseFirstBytesComeAfterAStopOrReload) {
  const Case list{"customerlist", MakeRequest({.path = "/customerlist"})};
  const std::string expected = RunCgi(Program(), list.request).output;
  for (const int signal : {SIGTERM, SIGUSR1, SIGHUP}) {
    FastCgiServer server(Program());
    const FastCgiAnswer answer =
        SendFastCgi(server.Socket(), list.request.env, "", static_cast<std::size_t>(-1), {}, [&] {
          // Long enough for the process to have taken the connection.
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          ::kill(server.Pid(), signal);
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
    EXPECT_TRUE(answer.ended) << signal;
    EXPECT_EQ(answer.output, expected) << signal;
    EXPECT_EQ(server.Stop(0, 5000), 0) << signal;
  }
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

// How many times process pid has given up the processor to wait, as the
// kernel counts it; -1 when it cannot be read.
long WaitsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// Idle processes of a pool take the connections in turn, the one that has
// waited longest first: requests sent one after the other, each a moment
// after the last is answered, reach every process, not only the first ones
// started.
// A process that serves none never wakes, so every process's count of
// waits must grow by at least half its share (woken in the order they
// started, the first idle process would take nearly every request and
// some processes none).
TEST(FastCgiProgram, APoolOnOneSocketTakesRequestsInTurn) {
  constexpr int kProcesses = 4;
  constexpr int kRequests = 40;
  FastCgiServer pool(Program(), {}, kProcesses);
  const CgiRequest redirect = MakeRequest({.path = "/redirect"});
  const std::string expected = RunCgi(Program(), redirect).output;
  // Until every process is up and waiting.
  for (int i = 0; i < 2 * kProcesses; ++i) ASSERT_EQ(SendFastCgi(pool.Socket(), redirect.env, "").output, expected);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<long> before;
  for (const pid_t pid : pool.Pids()) before.push_back(WaitsOf(pid));
  for (int i = 0; i < kRequests; ++i) {
    ASSERT_EQ(SendFastCgi(pool.Socket(), redirect.env, "").output, expected);
    // Time for the process that served it to wait again: a connection that
    // came sooner would go to it, which takes connections before it waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const std::vector<pid_t> pids = pool.Pids();
  for (std::size_t i = 0; i < pids.size(); ++i) {
    ASSERT_GE(before[i], 0) << "process " << i;
    EXPECT_GE(WaitsOf(pids[i]) - before[i], kRequests / kProcesses / 2) << "process " << i << " of " << kProcesses;
  }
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
