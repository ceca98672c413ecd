// Connections kept between requests: the same connection serves the next
// request only while nothing a new one would see differently has changed,
// and a request's snapshot ends with it.
#include "data/internal/connection_keeper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "data/internal/file_status.h"
#include "data/query.h"
#include "data/session.h"
#include "data/table.h"
#include "test_database.h"

namespace talvinor {
namespace {

// Whether this process holds the file at path open: a kept connection does,
// a connection that served its request only does not.
bool HeldOpen(const std::string& path) {
  std::error_code error;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code link_error;
    if (std::filesystem::read_symlink(fd.path(), link_error) == path) return true;
  }
  return false;
}

// Waits until the file's times are more than a second old, so that a
// connection to it may be kept.
void WaitUntilSettled(const std::string& path) {
  for (;;) {
    const std::optional<TFileStatus> status = LookAtPath(path);
    ASSERT_TRUE(status) << path;
    if (!ChangedRecently(*status, FileClockNow())) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Writes bytes over the file at path in place, as cp does onto an existing
// file: the same inode, cut to nothing and written again.
void WriteInPlace(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(FileStatus, TimesWithinASecondOfNowOrAfterItAreRecent) {
  struct Case {
    TFileTime modified;
    TFileTime changed;
    bool recent;
  };
  const TFileTime now{1000, 500'000'000};
  const Case cases[] = {
      {{990, 0}, {990, 0}, false},
      {{999, 500'000'000}, {999, 500'000'000}, false},  // exactly a second before
      {{999, 500'000'001}, {990, 0}, true},
      {{990, 0}, {999, 500'000'001}, true},
      {{1000, 500'000'000}, {1000, 500'000'000}, true},
      {{990, 0}, {1000, 999'999'999}, true},  // after now: a clock set back
      {{2000, 0}, {990, 0}, true},
  };
  for (const Case& c : cases) {
    TFileStatus status;
    status.modified = c.modified;
    status.changed = c.changed;
    EXPECT_EQ(ChangedRecently(status, now), c.recent) << c.modified.seconds << "." << c.modified.nanoseconds << " "
                                                      << c.changed.seconds << "." << c.changed.nanoseconds;
  }
}

TEST(FileStatus, ALookShowsSizeAndBothTimesToTheNanosecond) {
  char name[] = "/tmp/talvinor-status-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "12345", 5), 5);
  const struct timespec times[2] = {{100, 0}, {1'234'567'890, 123'456'789}};
  ASSERT_EQ(::futimens(fd, times), 0);
  struct stat expected {};
  ASSERT_EQ(::fstat(fd, &expected), 0);
  const std::optional<TFileStatus> looked = LookAtPath(name);
  const std::optional<TFileStatus> open = LookAtOpenFile(fd);
  ::close(fd);
  ::unlink(name);
  ASSERT_TRUE(looked && open);
  EXPECT_EQ(*looked, *open);
  EXPECT_TRUE(looked->regular);
  EXPECT_EQ(looked->identity.inode, static_cast<std::uint64_t>(expected.st_ino));
  EXPECT_EQ(looked->size, 5u);
  EXPECT_EQ(looked->modified, (TFileTime{1'234'567'890, 123'456'789}));
  EXPECT_EQ(looked->changed, (TFileTime{expected.st_ctim.tv_sec, expected.st_ctim.tv_nsec}));
  EXPECT_FALSE(LookAtPath(std::string(name) + ".none"));
  EXPECT_FALSE(LookAtOpenFile(-1));
}

class ConnectionKeeper : public ::testing::Test {
 protected:
  ConnectionKeeper()
      : db_("CREATE TABLE customer(CustNo FLOAT PRIMARY KEY, Company VARCHAR(30));"
            "INSERT INTO customer VALUES (1, 'One'), (2, 'Two');") {
    KeepConnectionsBetweenRequests();
  }
  ~ConnectionKeeper() override { CloseKeptConnections(); }

  // One request: the companies the query reads (joined by commas, or the
  // failure's message), and the connection it read them through.
  std::string Request(const std::string& sql, const char* number = nullptr) {
    std::string text;
    {
      TSession session("Session1");
      TQuery query("Query1", {.DatabaseName = "DBDEMOS",
                              .Session = &session,
                              .SQL = {sql},
                              .ParamData = {TParam("n", ftFloat, ptUnknown)}});
      if (number != nullptr) query.SetParamText("n", number);
      try {
        query.Open();
        for (; !query.Eof(); query.Next()) text += query.Fields()[0]->AsString() + ",";
      } catch (const Exception& failure) {
        text = failure.Message();
      }
      // None when the file was refused.
      try {
        connection_ = session.Connection("DBDEMOS", {}).get();
      } catch (const Exception&) {
        connection_ = nullptr;
      }
    }
    EndRequestSnapshots();
    return text;
  }

  void Write(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_.path().c_str(), &db), SQLITE_OK);
    // Fails with "database is locked" while a request's snapshot lasts.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }

  data_test::TestDatabase db_;
  const TConnection* connection_ = nullptr;
};

TEST_F(ConnectionKeeper, ReusesTheConnectionUntilTheFileChanges) {
  const std::string every = "SELECT Company FROM customer ORDER BY CustNo";
  WaitUntilSettled(db_.path());
  EXPECT_EQ(Request(every), "One,Two,");
  EXPECT_TRUE(HeldOpen(db_.path()));
  const TConnection* first = connection_;
  EXPECT_EQ(Request(every), "One,Two,");
  EXPECT_EQ(connection_, first);
  EXPECT_TRUE(HeldOpen(db_.path()));
  // Rows changed in place, then the schema: each request reads the file anew.
  Write("UPDATE customer SET Company = 'Uno' WHERE CustNo = 1");
  EXPECT_EQ(Request(every), "Uno,Two,");
  Write("ALTER TABLE customer RENAME COLUMN Company TO Name");
  EXPECT_NE(Request(every).find("no such column: Company"), std::string::npos);
  // Another file renamed over the path.
  const std::string next = db_.path() + ".next";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(next.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db, "CREATE TABLE customer(CustNo FLOAT, Company TEXT); INSERT INTO customer VALUES (3, 'Three')",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
  }
  ASSERT_EQ(std::rename(next.c_str(), db_.path().c_str()), 0);
  EXPECT_EQ(Request(every), "Three,");
}

// A file whose times are within a second of now may be written again
// without moving them: its connection serves the request and is closed, and
// is kept only once the file has settled.
TEST_F(ConnectionKeeper, KeepsNoConnectionToAFileWrittenWithinASecond) {
  const std::string every = "SELECT Company FROM customer ORDER BY CustNo";
  EXPECT_EQ(Request(every), "One,Two,");
  EXPECT_FALSE(HeldOpen(db_.path()));
  WaitUntilSettled(db_.path());
  EXPECT_EQ(Request(every), "One,Two,");
  EXPECT_TRUE(HeldOpen(db_.path()));
  Write("UPDATE customer SET Company = 'Uno' WHERE CustNo = 1");
  EXPECT_EQ(Request(every), "Uno,Two,");
  EXPECT_FALSE(HeldOpen(db_.path()));
}

// Another database made alike (the same statements, so the same header:
// change counter, page count, free pages, schema cookie) written over the
// kept one in place, its rows or its layout other: the next request reads
// the new file, as a new process would, and not the pages the engine kept.
TEST_F(ConnectionKeeper, ReadsAFileCopiedInPlaceOverOneMadeAlikeAfresh) {
  const auto make = [](const std::string& path, const char* first, const char* second, const char* company) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string sql = std::string("BEGIN;") + first + second + "INSERT INTO customer VALUES (1, 'One'), (2, '" +
                            company +
                            "');"
                            "INSERT INTO orders VALUES (10, 1), (20, 2);"
                            "COMMIT;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  const char* customer = "CREATE TABLE customer(CustNo FLOAT PRIMARY KEY, Company VARCHAR(30));";
  const char* orders = "CREATE TABLE orders(OrderNo INTEGER PRIMARY KEY, CustNo FLOAT);";
  const std::string original = db_.path() + ".a";
  make(original, customer, orders, "Two");
  struct Case {
    const char* what;
    const char* first;
    const char* second;
    const char* company;
  };
  const Case cases[] = {
      {"a company renamed", customer, orders, "Owt"},
      {"the tables created in the other order", orders, customer, "Two"},
  };
  const std::string every = "SELECT Company FROM customer ORDER BY CustNo";
  const std::string join = "SELECT c.Company FROM orders o JOIN customer c ON c.CustNo = o.CustNo ORDER BY o.OrderNo";
  for (const Case& c : cases) {
    const std::string other = db_.path() + ".b";
    make(other, c.first, c.second, c.company);
    const std::string before = ReadBytes(original);
    const std::string after = ReadBytes(other);
    ASSERT_GE(before.size(), 40u);
    ASSERT_EQ(before.substr(24, 16), after.substr(24, 16)) << c.what << ": the headers differ";
    ASSERT_NE(before, after) << c.what;
    // Each case from a connection of its own, which reads the customers'
    // pages only; the orders' pages are read first after the copy.
    CloseKeptConnections();
    KeepConnectionsBetweenRequests();
    WriteInPlace(db_.path(), before);
    WaitUntilSettled(db_.path());
    EXPECT_EQ(Request(every), "One,Two,") << c.what;
    ASSERT_TRUE(HeldOpen(db_.path())) << c.what;
    WriteInPlace(db_.path(), after);
    EXPECT_EQ(Request(join), std::string("One,") + c.company + ",") << c.what;
    EXPECT_EQ(Request(every), std::string("One,") + c.company + ",") << c.what;
    std::remove(other.c_str());
  }
  std::remove(original.c_str());
}

// What a new connection refuses, a kept one refuses too: a database turned
// to WAL mode in place (its header changed, nothing else, so that no mark
// moves) and a FIFO renamed over the path, which must not be opened.
TEST_F(ConnectionKeeper, RefusesWhatANewConnectionWouldRefuse) {
  const std::string every = "SELECT Company FROM customer ORDER BY CustNo";
  const auto write_versions = [this](unsigned char version) {
    const unsigned char versions[2] = {version, version};
    const int fd = ::open(db_.path().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, versions, sizeof versions, 18), 2);
    ::close(fd);
  };
  EXPECT_EQ(Request(every), "One,Two,");
  write_versions(2);
  EXPECT_NE(Request(every).find("The database is in WAL journal mode"), std::string::npos);
  write_versions(1);
  EXPECT_EQ(Request(every), "One,Two,");
  const std::string fifo = db_.path() + ".fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(std::rename(fifo.c_str(), db_.path().c_str()), 0);
  EXPECT_EQ(Request(every), "The database is not a regular file\r\nAlias: DBDEMOS");
}

// A kept schema keeps what opening a table worked out, once for each order
// and set of fields: a table opened in another order, with other fields or
// with fields of another kind reads as if opened in a new process, and an
// open that failed leaves nothing behind.
TEST_F(ConnectionKeeper, ATableOpensAsInANewProcessWhateverOpenedItBefore) {
  Write("CREATE INDEX customer_company ON customer (Company); INSERT INTO customer VALUES (3, 'Alpha')");
  // Settled, so that the connection and what it keeps serve every case.
  WaitUntilSettled(db_.path());
  struct Case {
    const char* index;
    bool number_field;  // CustNo declared as a number, else as a text
    bool declared;      // the fields declared, else made for every column
    const char* rows;
  };
  const Case cases[] = {
      {"Company", true, true, "3:Alpha,1:One,2:Two,"},
      {"", true, true, "1:One,2:Two,3:Alpha,"},
      {"Company", false, true, "Type mismatch"},
      {"Company", true, false, "3:Alpha,1:One,2:Two,"},
      {"CustNo;Company", true, true, "No index for fields"},
      {"Company", true, true, "3:Alpha,1:One,2:Two,"},
      {"", true, false, "1:One,2:Two,3:Alpha,"},
  };
  for (const Case& c : cases) {
    std::string rows;
    {
      TSession session("Session1");
      TFloatField number("CustNo");
      TStringField text("CustNo");
      TStringField company("Company");
      TTable table(
          "Customer",
          {.DatabaseName = "DBDEMOS", .Session = &session, .TableName = "customer", .IndexFieldNames = c.index});
      if (c.declared) {
        table.AddField(c.number_field ? static_cast<TField&>(number) : text);
        table.AddField(company);
      }
      try {
        for (table.Open(); !table.Eof(); table.Next()) {
          rows += table.Fields()[0]->AsString() + ":" + table.Fields()[1]->AsString() + ",";
        }
      } catch (const Exception& failure) {
        rows = failure.Message();
      }
    }
    EndRequestSnapshots();
    EXPECT_NE(rows.find(c.rows), std::string::npos)
        << c.index << " " << c.number_field << " " << c.declared << ": " << rows;
    EXPECT_TRUE(HeldOpen(db_.path()));
  }
}

// A query of the same text has the columns of the file as it is now: what
// its first open worked out goes with the connection when the schema moves.
TEST_F(ConnectionKeeper, AQueryOfTheSameTextHasTheColumnsOfTheFileAsItIsNow) {
  const auto first_row = [] {
    std::string text;
    {
      TSession session("Session1");
      TQuery query("Query1", {.DatabaseName = "DBDEMOS", .Session = &session, .SQL = {"SELECT * FROM customer"}});
      query.Open();
      for (TField* field : query.Fields()) text += field->FieldName() + "=" + field->AsString() + ",";
    }
    EndRequestSnapshots();
    return text;
  };
  WaitUntilSettled(db_.path());
  EXPECT_EQ(first_row(), "CustNo=1,Company=One,");
  EXPECT_EQ(first_row(), "CustNo=1,Company=One,");
  EXPECT_TRUE(HeldOpen(db_.path()));
  Write("ALTER TABLE customer ADD COLUMN Extra TEXT DEFAULT 'x'");
  EXPECT_EQ(first_row(), "CustNo=1,Company=One,Extra=x,");
  Write("ALTER TABLE customer DROP COLUMN Company");
  EXPECT_EQ(first_row(), "CustNo=1,Extra=x,");
}

TEST_F(ConnectionKeeper, AStatementTakenFromThePoolIsAsIfPreparedAnew) {
  const std::string one = "SELECT Company FROM customer WHERE CustNo = :n";
  WaitUntilSettled(db_.path());
  EXPECT_EQ(Request(one, "2"), "Two,");
  EXPECT_TRUE(HeldOpen(db_.path()));
  // The parameter is null again, not the last request's value.
  EXPECT_EQ(Request(one), "");
  EXPECT_EQ(Request(one, "1"), "One,");
  // A statement whose step failed fails the same way the next time.
  const std::string overflow =
      "SELECT Company FROM customer WHERE abs(CAST(CustNo AS INTEGER) - 9223372036854775807 - 2) > 0";
  const std::string failure = Request(overflow);
  EXPECT_NE(failure.find("integer overflow"), std::string::npos) << failure;
  EXPECT_EQ(Request(overflow), failure);
  EXPECT_EQ(Request(one, "2"), "Two,");
}

}  // namespace
}  // namespace talvinor
