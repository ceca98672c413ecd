// Connections kept between requests: the same connection serves the next
// request only while nothing a new one would see differently has changed,
// and a request's snapshot ends with it.
#include "data/internal/connection_keeper.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/exceptions.h"
#include "data/query.h"
#include "data/session.h"
#include "data/table.h"
#include "test_database.h"

namespace talvinor {
namespace {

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
  EXPECT_EQ(Request(every), "One,Two,");
  const TConnection* first = connection_;
  EXPECT_EQ(Request(every), "One,Two,");
  EXPECT_EQ(connection_, first);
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
  EXPECT_EQ(first_row(), "CustNo=1,Company=One,");
  EXPECT_EQ(first_row(), "CustNo=1,Company=One,");
  Write("ALTER TABLE customer ADD COLUMN Extra TEXT DEFAULT 'x'");
  EXPECT_EQ(first_row(), "CustNo=1,Company=One,Extra=x,");
  Write("ALTER TABLE customer DROP COLUMN Company");
  EXPECT_EQ(first_row(), "CustNo=1,Extra=x,");
}

TEST_F(ConnectionKeeper, AStatementTakenFromThePoolIsAsIfPreparedAnew) {
  const std::string one = "SELECT Company FROM customer WHERE CustNo = :n";
  EXPECT_EQ(Request(one, "2"), "Two,");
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
