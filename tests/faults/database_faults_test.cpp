// Broken, odd and hostile database files behind the installed talvinor:
// every page of each gives a well-formed answer (the page or the failure
// page), exits 0 within a time bound, and leaves the file and its folder
// byte for byte as they were.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "data/test_database.h"
#include "support/run_cgi.h"
#include "support/temp_folder.h"

namespace {

using testing_support::CgiRequest;
using testing_support::CgiResult;
using testing_support::RunCgi;
using testing_support::StagedProgram;

constexpr int kNobody = 65534;
// Seconds one answer may take, sanitizers included; a hang ends in SIGALRM.
constexpr unsigned kTimeLimit = 20;

struct Page {
  const char* path;
  const char* query;
};
const Page kPages[] = {{"/", ""},        {"/customerlist", ""},    {"/runquery", "CustNo=1221"}, {"/employeelist", ""},
                       {"/biolife", ""}, {"/getimage", "id=90040"}};

std::string SampleDatabase() { return StagedProgram("") + "../../share/talvinor/dbdemos.sqlite"; }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::uint64_t Checksum(const std::string& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// Every entry of folder with its type, mode, size and, for a regular file
// that may be read, a checksum of its bytes.
std::string Listing(const std::string& folder) {
  std::map<std::string, std::string> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return "(no folder)";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat status {};
    const std::string path = folder + "/" + name;
    if (::lstat(path.c_str(), &status) != 0) continue;
    std::ostringstream line;
    line << std::oct << status.st_mode << std::dec << " " << status.st_size;
    if (S_ISREG(status.st_mode) && name != "." && name != "..") line << " " << Checksum(ReadFile(path));
    entries[name] = line.str();
  }
  ::closedir(dir);
  std::string listing;
  for (const auto& [name, line] : entries) listing += name + " " + line + "\n";
  return listing;
}

// A fresh folder under /tmp that other users may enter; removed at the end.
class Folder : public testing_support::TempFolder {
 public:
  Folder() : TempFolder("faults", 0755) {}
};

// Whether text is a CGI answer whose header block is well formed: lines of
// "Name: value" ended by CR LF, no stray CR or LF, a blank line, then a body
// as long as Content-Length says, when it says.
testing::AssertionResult WellFormed(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  if (end == std::string::npos) return testing::AssertionFailure() << "no end of the header block";
  const std::string block = answer.substr(0, end + 2);
  const std::string body = answer.substr(end + 4);
  long length = -1;
  for (std::size_t at = 0; at < block.size();) {
    const std::size_t line_end = block.find("\r\n", at);
    const std::string line = block.substr(at, line_end - at);
    at = line_end + 2;
    if (line.find_first_of("\r\n") != std::string::npos) return testing::AssertionFailure() << "CR or LF in a header";
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return testing::AssertionFailure() << "not a header: " << line;
    if (line.compare(0, colon, "Content-Length") == 0) length = std::stol(line.substr(colon + 2));
  }
  if (!answer.starts_with("Status: 200 OK\r\n") && !answer.starts_with("Status: 500 Internal Server Error\r\n")) {
    return testing::AssertionFailure() << "status: " << answer.substr(0, answer.find('\r'));
  }
  if (length >= 0 && static_cast<std::size_t>(length) != body.size()) {
    return testing::AssertionFailure() << "Content-Length " << length << " for a body of " << body.size();
  }
  if (answer.starts_with("Status: 500") && body.find("<h1>Internal Application Error</h1>") == std::string::npos) {
    return testing::AssertionFailure() << "not the failure page: " << body;
  }
  if (block.find("Content-Type: image/jpeg") != std::string::npos &&
      (body.size() < 4 || body.compare(0, 2, "\xFF\xD8") != 0 || body.compare(body.size() - 2, 2, "\xFF\xD9") != 0)) {
    return testing::AssertionFailure() << "not a whole JPEG file";
  }
  return testing::AssertionSuccess();
}

struct Figures {
  int answers = 0;
  int failure_pages = 0;
  double slowest = 0;
};

// Runs every page against database as user and checks each answer; returns
// the failure pages' texts. The folder must be unchanged afterwards.
std::vector<std::string> ServeEveryPage(const std::string& database, const std::string& folder, int user,
                                        const std::string& label, Figures& figures) {
  const std::string before = Listing(folder);
  std::vector<std::string> failures;
  for (const Page& page : kPages) {
    CgiRequest request;
    request.env = {{"GATEWAY_INTERFACE", "CGI/1.1"},
                   {"SERVER_PROTOCOL", "HTTP/1.1"},
                   {"REQUEST_METHOD", "GET"},
                   {"SCRIPT_NAME", "/cgi-bin/talvinor"},
                   {"PATH_INFO", page.path},
                   {"QUERY_STRING", page.query},
                   {"TZ", "UTC"},
                   {"TALVINOR_ALIAS_DBDEMOS", database}};
    if (const char* asan = std::getenv("ASAN_OPTIONS")) request.env.emplace_back("ASAN_OPTIONS", asan);
    request.user = user;
    request.time_limit = kTimeLimit;
    const CgiResult result = RunCgi(StagedProgram("talvinor"), request);
    const std::string where = label + " " + page.path;
    EXPECT_EQ(result.signal, 0) << where;
    EXPECT_EQ(result.exit_code, 0) << where;
    EXPECT_TRUE(WellFormed(result.output)) << where;
    ++figures.answers;
    figures.slowest = std::max(figures.slowest, result.seconds);
    if (result.output.starts_with("Status: 500")) {
      ++figures.failure_pages;
      failures.push_back(result.output);
    }
  }
  EXPECT_EQ(Listing(folder), before) << label << ": the folder changed";
  return failures;
}

void Report(const char* what, const Figures& figures) {
  std::printf("%s: %d answers, %d failure pages, slowest %.3f s\n", what, figures.answers, figures.failure_pages,
              figures.slowest);
}

// Runs sql on a new database at path.
void BuildDatabase(const std::string& path, const std::string& sql) { EXPECT_NO_THROW(data_test::RunSql(path, sql)); }

bool Contains(const std::vector<std::string>& answers, const std::string& text) {
  return std::any_of(answers.begin(), answers.end(), [&](const std::string& a) { return a.find(text) != a.npos; });
}

// Whether the installed program can be run as user at all (the stage must
// be reachable for it); the reason when not.
std::string CannotRunAs(int user) {
  if (::geteuid() != 0) return "not root: cannot run the program as another user";
  CgiRequest request;
  request.env = {{"SERVER_PROTOCOL", "HTTP/1.1"}, {"PATH_INFO", "/redirect"}};
  request.user = user;
  request.time_limit = kTimeLimit;
  const CgiResult result = RunCgi(StagedProgram("talvinor"), request);
  if (result.exit_code != 0) return "the stage cannot be reached as user " + std::to_string(user);
  return "";
}

TEST(DatabaseFaults, TruncatedAtManyOffsets) {
  const std::string sample = ReadFile(SampleDatabase());
  ASSERT_GT(sample.size(), 100000u);
  std::vector<std::size_t> offsets = {0, 1, 15, 16, 99, 100, 101, 4095, 4096, 4097, 8192, sample.size() - 1};
  for (std::size_t at = 12289; at < sample.size(); at += sample.size() / TRUNCATION_OFFSETS) offsets.push_back(at);
  Figures figures;
  for (std::size_t at : offsets) {
    Folder folder;
    WriteFile(folder / "db.sqlite", sample.substr(0, at));
    ServeEveryPage(folder / "db.sqlite", folder.path(), -1, "truncated at " + std::to_string(at), figures);
  }
  Report("truncated", figures);
}

// Copies with a few bits flipped in one page each, seeded: the first pages
// (schema, tables, indexes) as often as all the others together.
void FlipPages(unsigned first_seed, unsigned copies) {
  const std::string sample = ReadFile(SampleDatabase());
  constexpr std::size_t kPageSize = 4096;
  ASSERT_GT(sample.size(), 100 * kPageSize);
  const std::size_t pages = sample.size() / kPageSize;
  Figures figures;
  Folder folder;
  for (unsigned seed = first_seed; seed < first_seed + copies; ++seed) {
    std::mt19937 random(seed);
    std::string copy = sample;
    const std::size_t page = random() % 2 == 0 ? random() % 32 : random() % pages;
    const unsigned flips = 1 + random() % 8;
    for (unsigned i = 0; i < flips; ++i) {
      const std::size_t at = page * kPageSize + random() % kPageSize;
      copy[at] = static_cast<char>(copy[at] ^ (1 << (random() % 8)));
    }
    WriteFile(folder / "db.sqlite", copy);
    ServeEveryPage(folder / "db.sqlite", folder.path(), -1,
                   "seed " + std::to_string(seed) + " page " + std::to_string(page), figures);
  }
  Report("bit flips", figures);
}

// Five shards of seeds, FLIPPED_COPIES_PER_TEST copies each, which CTest
// runs side by side as tests of their own.
constexpr unsigned kFlipShards = 5;
constexpr unsigned kCopies = FLIPPED_COPIES_PER_TEST;
class BitFlippedPages : public testing::TestWithParam<unsigned> {};
TEST_P(BitFlippedPages, EveryPageAnswersWellFormed) { FlipPages(1 + GetParam() * kCopies, kCopies); }
INSTANTIATE_TEST_SUITE_P(DatabaseFaults, BitFlippedPages, testing::Range(0u, kFlipShards),
                         [](const testing::TestParamInfo<unsigned>& shard) {
                           return "Seeds" + std::to_string(1 + shard.param * kCopies) + "To" +
                                  std::to_string((shard.param + 1) * kCopies);
                         });

// What is at the database's path is no database file: each fails at once
// with a failure page that says so.
TEST(DatabaseFaults, NoDatabaseFileAtThePath) {
  Figures figures;
  struct Case {
    const char* label;
    std::function<void(const Folder&)> make;
    const char* message;
  };
  const Case cases[] = {
      {"missing", [](const Folder&) {}, "unable to open database file"},
      {"folder", [](const Folder& f) { ::mkdir((f / "db.sqlite").c_str(), 0755); }, "not a regular file"},
      {"FIFO", [](const Folder& f) { ::mkfifo((f / "db.sqlite").c_str(), 0644); }, "not a regular file"},
      {"device", [](const Folder& f) { ASSERT_EQ(::symlink("/dev/zero", (f / "db.sqlite").c_str()), 0); },
       "not a regular file"},
      {"empty file", [](const Folder& f) { WriteFile(f / "db.sqlite", ""); }, "Table does not exist"},
      {"text file", [](const Folder& f) { WriteFile(f / "db.sqlite", std::string(5000, 'x') + "\n"); },
       "file is not a database"},
  };
  for (const Case& c : cases) {
    Folder folder;
    c.make(folder);
    const auto failures = ServeEveryPage(folder / "db.sqlite", folder.path(), -1, c.label, figures);
    EXPECT_EQ(failures.size(), std::size(kPages) - 1) << c.label;
    EXPECT_TRUE(Contains(failures, c.message)) << c.label << ": " << (failures.empty() ? "" : failures.front());
  }
  Report("no database file", figures);
}

// A database in WAL mode cannot be read without writing -wal and -shm files
// beside it: it gets the failure page that says how to convert it, for a
// user who may write the folder and for one who may not.
TEST(DatabaseFaults, WALModeGivesThePageThatSaysWhatToDo) {
  Figures figures;
  Folder folder;
  WriteFile(folder / "db.sqlite", ReadFile(SampleDatabase()));
  BuildDatabase(folder / "db.sqlite", "PRAGMA journal_mode=WAL");
  ASSERT_EQ(::access((folder / "db.sqlite-wal").c_str(), F_OK), -1);
  const char* kMessage = "convert it with PRAGMA journal_mode=DELETE";
  auto failures = ServeEveryPage(folder / "db.sqlite", folder.path(), -1, "WAL", figures);
  EXPECT_EQ(failures.size(), std::size(kPages) - 1);
  EXPECT_TRUE(Contains(failures, kMessage));
  const std::string reason = CannotRunAs(kNobody);
  if (!reason.empty()) GTEST_SKIP() << reason;
  ::chmod(folder.path().c_str(), 0555);
  failures = ServeEveryPage(folder / "db.sqlite", folder.path(), kNobody, "WAL as nobody", figures);
  EXPECT_EQ(failures.size(), std::size(kPages) - 1);
  EXPECT_TRUE(Contains(failures, kMessage));
  Report("WAL", figures);
}

TEST(DatabaseFaults, UnreadableForItsUser) {
  const std::string reason = CannotRunAs(kNobody);
  if (!reason.empty()) GTEST_SKIP() << reason;
  Figures figures;
  Folder folder;
  WriteFile(folder / "db.sqlite", ReadFile(SampleDatabase()));
  ::chmod((folder / "db.sqlite").c_str(), 0);
  const auto failures = ServeEveryPage(folder / "db.sqlite", folder.path(), kNobody, "unreadable", figures);
  EXPECT_EQ(failures.size(), std::size(kPages) - 1);
  EXPECT_TRUE(Contains(failures, "unable to open database file"));
  Report("unreadable", figures);
}

// A writer that ended in the middle of a change leaves a hot journal, which
// only a writer may roll back; a FIFO where the journal would be must not
// make the engine wait.
TEST(DatabaseFaults, JournalsBesideTheDatabase) {
  Figures figures;
  {
    Folder folder;
    WriteFile(folder / "db.sqlite", ReadFile(SampleDatabase()));
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
      sqlite3* db = nullptr;
      sqlite3_open((folder / "db.sqlite").c_str(), &db);
      // A one-page cache spills the change into the file before the commit.
      sqlite3_exec(db,
                   "PRAGMA cache_size=1; BEGIN; UPDATE customer SET Company = Company || 'x';"
                   "UPDATE orders SET CustNo = CustNo",
                   nullptr, nullptr, nullptr);
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_EQ(::access((folder / "db.sqlite-journal").c_str(), F_OK), 0);
    const auto failures = ServeEveryPage(folder / "db.sqlite", folder.path(), -1, "hot journal", figures);
    EXPECT_EQ(failures.size(), std::size(kPages) - 1);
  }
  {
    Folder folder;
    WriteFile(folder / "db.sqlite", ReadFile(SampleDatabase()));
    ASSERT_EQ(::mkfifo((folder / "db.sqlite-journal").c_str(), 0644), 0);
    ServeEveryPage(folder / "db.sqlite", folder.path(), -1, "FIFO as the journal", figures);
  }
  Report("journals", figures);
}

// Tables that lack the columns the pages read, or hold them with other
// types: the pages that read them fail with a failure page.
TEST(DatabaseFaults, TablesLackingColumnsOrWithWrongTypes) {
  const std::string kRest =
      "CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, CustNo FLOAT, SaleDate DATETIME, ShipDate DATETIME);"
      "CREATE TABLE employee (EmpNo INTEGER PRIMARY KEY, LastName VARCHAR(20));"
      "CREATE TABLE biolife (\"Species No\" FLOAT PRIMARY KEY, Category VARCHAR(15), Common_Name VARCHAR(30),"
      " \"Species Name\" VARCHAR(40), \"Length (cm)\" FLOAT, Length_In FLOAT, Notes MEMO, Graphic GRAPHIC);"
      "INSERT INTO orders VALUES (1, 1221, '2020-01-01', 'x');"
      "INSERT INTO employee VALUES (1, 'A');";
  const std::string kCustomers =
      "CREATE TABLE customer (CustNo FLOAT PRIMARY KEY, Company VARCHAR(30));"
      "CREATE INDEX customer_company ON customer (Company);"
      "INSERT INTO customer VALUES (1221, 'A');";
  const std::string cases[] = {
      "CREATE TABLE customer (CustNo FLOAT PRIMARY KEY);" + kRest,
      "CREATE TABLE customer (CustNo TEXT PRIMARY KEY, Company BLOB);"
      "CREATE INDEX customer_company ON customer (Company);"
      "INSERT INTO customer VALUES ('1221', x'00ff');" +
          kRest,
      kCustomers +
          "CREATE TABLE orders (OrderNo TEXT);"
          "CREATE TABLE employee (EmpNo BLOB, Salary TEXT); INSERT INTO employee VALUES (x'01', 'lots');"
          "CREATE TABLE biolife (\"Species No\" TEXT, Graphic TEXT);"
          "INSERT INTO biolife VALUES ('90040', 'not a picture');",
      kCustomers +
          "CREATE TABLE orders (CustNo FLOAT); CREATE TABLE employee (x);"
          "CREATE TABLE biolife (\"Species No\" FLOAT PRIMARY KEY, Graphic GRAPHIC);"
          "INSERT INTO biolife VALUES (90040, x'0102030405060708090a');",
      kCustomers,
  };
  Figures figures;
  for (const std::string& sql : cases) {
    Folder folder;
    BuildDatabase(folder / "db.sqlite", sql);
    ServeEveryPage(folder / "db.sqlite", folder.path(), -1, sql, figures);
  }
  Report("schemas", figures);
}

}  // namespace
