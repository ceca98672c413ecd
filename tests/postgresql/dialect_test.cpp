// The dialect of the PostgreSQL engine against SQLite's: one database file
// of our own, loaded onto the server with the loading tool, read through the
// dataset layer from both; every record must read the same texts and the
// same bits. And what only a server can hold: names that differ only by case.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../data/test_database.h"
#include "base/exceptions.h"
#include "data/fields.h"
#include "data/process_connections.h"
#include "data/query.h"
#include "data/session.h"
#include "data/table.h"
#include "server_fixture.h"
#include "support/temp_folder.h"

namespace postgresql_test {
namespace {

// A database of each test process's own: CTest runs the cases in parallel.
const std::string kDatabase = "talvinor_dialect_" + std::to_string(::getpid());

const char* const kSchema = R"sql(
CREATE TABLE pairs (Id INTEGER PRIMARY KEY, Kind VARCHAR(10), Label VARCHAR(20));
CREATE INDEX pairs_kind ON pairs (Kind);
INSERT INTO pairs VALUES (1, 'b', 'first b'), (2, 'a', 'a'), (3, NULL, 'null one'), (4, 'b', 'second b'),
  (5, 'c', 'c'), (6, NULL, 'null two'), (7, 'b', 'third b');
CREATE TABLE "MixedCase" ("CamelCol" INTEGER PRIMARY KEY, "With Space" VARCHAR(20), UPPERCOL FLOAT, lowercol TEXT);
INSERT INTO "MixedCase" VALUES (1, 'one', 1.5, 'x'), (2, 'two', 2.5, NULL), (3, NULL, NULL, 'z');
CREATE TABLE words (Id INTEGER PRIMARY KEY, W VARCHAR(20), Note MEMO);
CREATE INDEX words_w ON words (W);
INSERT INTO words VALUES (1, 'Zebra', 'plain'), (2, 'apple', 'é'), (3, 'Ærøskøbing', '日本語'),
  (4, 'été', 'Z'), (5, '日本', '🐠 fish'), (6, 'Émile', ''), (7, 'zèbre', NULL);
CREATE TABLE numbers (Id INTEGER PRIMARY KEY, F FLOAT, M MONEY, S SMALLINT, D DATETIME, T TIME, Day DATE);
INSERT INTO numbers VALUES (1, 0.1 + 0.2, 0.1 + 0.2, 1, '2004-03-27 10:15:30', '23:59:59', '1999-12-31'),
  (2, -0.0, 0, -1, '2004-03-27 00:00:00', '00:00:00', '2000-02-29'),
  (3, 1e300, 12345678.9, 32767, '1900-01-01 12:00:00.25', '12:00:00.5', '0001-01-01'),
  (4, 4.9406564584124654e-324, 0.01, -32768, '9999-12-31 23:59:59', '01:02:03', '9999-12-31'),
  (5, 2.2250738585072009e-308, 1e-5, 0, NULL, NULL, NULL),
  (6, -1e-310, 123.456, NULL, '2024-02-29T08:00:00', '13:00', '2024-02-29'),
  (7, NULL, NULL, 7, '1970-01-01 00:00:00', '00:00:01', '1970-01-01');
CREATE TABLE many (Id INTEGER PRIMARY KEY, G VARCHAR(5), V FLOAT);
CREATE INDEX many_g ON many (G);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700)
INSERT INTO many SELECT i, CASE i % 7 WHEN 0 THEN NULL ELSE char(65 + i % 5) END, i * 0.5 FROM n;
)sql";

struct TResultClear {
  void operator()(PGresult* result) const noexcept { PQclear(result); }
};
struct TConnFinish {
  void operator()(PGconn* conn) const noexcept { PQfinish(conn); }
};

// Runs sql on the server as the fixture's superuser, on database (in the URI's place of dbdemos).
void RunOnServer(const std::string& database, const std::string& sql) {
  std::string uri = FixtureFile("admin_uri");
  uri.replace(uri.find("/dbdemos?"), 9, "/" + database + "?");
  const std::unique_ptr<PGconn, TConnFinish> conn(PQconnectdb(uri.c_str()));
  ASSERT_EQ(PQstatus(conn.get()), CONNECTION_OK) << PQerrorMessage(conn.get());
  const std::unique_ptr<PGresult, TResultClear> result(PQexec(conn.get(), sql.c_str()));
  const ExecStatusType status = PQresultStatus(result.get());
  ASSERT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQresultErrorMessage(result.get()) << sql;
}

std::string Hex(double value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(value)));
  return text;
}

// Every record of an open dataset: each field's name, display text and,
// for numbers, the bits of its value.
std::vector<std::string> Records(talvinor::TDataSet& dataset, int most = 1000) {
  std::vector<std::string> records;
  for (; !dataset.Eof() && most > 0; dataset.Next(), --most) {
    std::string record;
    for (const talvinor::TField* field : dataset.Fields()) {
      record += field->FieldName() + "=" + (field->IsNull() ? "null" : "'" + field->DisplayText() + "'");
      if (const auto* number = dynamic_cast<const talvinor::TNumericField*>(field); number && !field->IsNull()) {
        record += "#" + Hex(number->AsFloat());
      }
      record += " ";
    }
    records.push_back(record);
  }
  return records;
}

class Dialect : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (SampleUri().empty()) return;
    folder_ = new testing_support::TempFolder("dialect", 0755);
    file_ = *folder_ / "dialect.sqlite";
    data_test::RunSql(file_, kSchema);
    RunOnServer("dbdemos", "CREATE DATABASE " + kDatabase);
    std::string admin = FixtureFile("admin_uri");
    admin.replace(admin.find("/dbdemos?"), 9, "/" + kDatabase + "?");
    const std::string load = std::string(TEST_BINARY_DIR) + "/stage/bin/talvinor-load-postgresql --reader talvinor " +
                             file_ + " '" + admin + "' >/dev/null";
    ASSERT_EQ(std::system(load.c_str()), 0) << load;
    // What a file's database cannot hold: stored names that differ only by case.
    RunOnServer(kDatabase,
                "CREATE TABLE \"Twin\" (a bigint); CREATE TABLE twin (a bigint); "
                "CREATE TABLE pair (\"Val\" bigint, val bigint); "
                "GRANT SELECT ON \"Twin\", twin, pair TO talvinor");
    uri_ = SampleUri();
    uri_.replace(uri_.find("/dbdemos?"), 9, "/" + kDatabase + "?");
  }
  static void TearDownTestSuite() {
    if (!uri_.empty()) RunOnServer("dbdemos", "DROP DATABASE " + kDatabase);
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (uri_.empty()) GTEST_SKIP() << "no PostgreSQL fixture";
  }
  void TearDown() override { unsetenv("TALVINOR_ALIAS_DIALECT"); }

  // What read gives from the file, then from the server: they must agree.
  static void ExpectSameOnBoth(const std::function<std::vector<std::string>()>& read,
                               const std::vector<std::string>& expected = {}) {
    setenv("TALVINOR_ALIAS_DIALECT", file_.c_str(), 1);
    const std::vector<std::string> from_file = read();
    setenv("TALVINOR_ALIAS_DIALECT", uri_.c_str(), 1);
    const std::vector<std::string> from_server = read();
    EXPECT_EQ(from_server, from_file);
    if (!expected.empty()) {
      EXPECT_EQ(from_file, expected);
    }
  }

  static inline testing_support::TempFolder* folder_ = nullptr;
  static inline std::string file_;
  static inline std::string uri_;
};

// A table's records, optionally after a Locate.
std::vector<std::string> ReadTable(const std::string& table_name, const std::string& index_field_names,
                                   const std::function<bool(talvinor::TTable&)>& locate = nullptr) {
  talvinor::TSession session("Session");
  talvinor::TTable table(
      "Table",
      {.DatabaseName = "DIALECT", .Session = &session, .TableName = table_name, .IndexFieldNames = index_field_names});
  table.Open();
  if (locate && !locate(table)) return {"not found"};
  return Records(table);
}

TEST_F(Dialect, LocateGoesOnAcrossEqualKeysAndNullKeys) {
  struct Case {
    std::string index_field_names;
    std::string field;
    std::string key;
    std::vector<std::string> ids;  // the Id of each record from the found one on
  };
  const Case cases[] = {
      // The first of three equal keys, then the other two in key order, then the next key.
      {"Kind", "Kind", "b", {"1", "4", "7", "5"}},
      // Found through the index on Kind, then on in the table's own order.
      {"", "Kind", "b", {"1", "2", "3", "4", "5", "6", "7"}},
      // Null keys come first; from the first null on: the other null, then every key.
      {"Kind", "Label", "null one", {"3", "6", "2", "1", "4", "7", "5"}},
      {"Kind", "Label", "third b", {"7", "5"}},
      {"Kind", "Kind", "B", {}},
      {"Kind", "Id", "6", {"6", "2", "1", "4", "7", "5"}},
  };
  // Across the pieces the server's rows come in: from the middle of a run
  // of equal keys of a long table to its end.
  for (const std::string index : {"G", ""}) {
    SCOPED_TRACE("many " + index);
    ExpectSameOnBoth([&] {
      std::vector<std::string> records =
          ReadTable("many", index, [](talvinor::TTable& t) { return t.Locate("Id", std::int64_t{333}); });
      records.push_back(std::to_string(records.size()));
      return records;
    });
  }
  // Numbers found as each engine's "=" finds them: -0.0 equal to 0, a whole
  // number's column by a text key, a float's bits exactly.
  const Case numbers[] = {
      {"", "F", "0", {"2", "3", "4", "5", "6", "7"}},
      {"", "F", "0.30000000000000004", {"1", "2", "3", "4", "5", "6", "7"}},
      {"", "F", "0.3", {}},
      {"", "S", "-1", {"2", "3", "4", "5", "6", "7"}},
      {"", "Id", "6", {"6", "7"}},
  };
  // The records from the one Locate finds on, by Id, alike on both engines
  // and as the case wants them.
  const auto expect_found = [&](const std::string& table, const Case& c) {
    std::vector<std::string> want;
    for (const std::string& id : c.ids) want.push_back("Id='" + id + "'");
    if (want.empty()) want.push_back("not found");
    ExpectSameOnBoth(
        [&] {
          std::vector<std::string> ids;
          for (const std::string& record :
               ReadTable(table, c.index_field_names, [&](talvinor::TTable& t) { return t.Locate(c.field, c.key); })) {
            ids.push_back(record.substr(0, record.find('#')));
          }
          return ids;
        },
        want);
  };
  for (const Case& c : numbers) {
    SCOPED_TRACE("numbers " + c.field + " " + c.key);
    expect_found("numbers", c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index_field_names + " " + c.field + " " + c.key);
    expect_found("pairs", c);
  }
}

TEST_F(Dialect, TablesReadAlikeInEveryOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {"pairs", ""},
      {"pairs", "Kind"},
      {"PAIRS.DB", "kind"},
      {"mixedcase", ""},
      {"MIXEDCASE", "camelcol"},
      {"words", ""},
      {"words", "W"},
      {"numbers", ""},
      {"Numbers.db", "ID"},
      // More rows than the server's first piece, in key order with ties and nulls.
      {"many", ""},
      {"many", "G"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first + " " + c.second);
    ExpectSameOnBoth([&] { return ReadTable(c.first, c.second); });
  }
}

TEST_F(Dialect, NonAsciiTextKeepsItsBytesAndItsOrder) {
  ExpectSameOnBoth(
      [] {
        std::vector<std::string> records = ReadTable("words", "W");
        for (std::string& record : records) record.erase(record.find('#'), 17);
        return records;
      },
      {"Id='1' W='Zebra' Note='(MEMO)' ", "Id='2' W='apple' Note='(MEMO)' ", "Id='7' W='zèbre' Note=null ",
       "Id='3' W='Ærøskøbing' Note='(MEMO)' ", "Id='6' W='Émile' Note='(MEMO)' ", "Id='4' W='été' Note='(MEMO)' ",
       "Id='5' W='日本' Note='(MEMO)' "});
  ExpectSameOnBoth([] {
    talvinor::TSession session("Session");
    talvinor::TQuery query("Query", {.DatabaseName = "DIALECT",
                                     .Session = &session,
                                     .SQL = {"SELECT Id, W, Note FROM words", "WHERE W = :W OR Note = :W ORDER BY Id"},
                                     .ParamData = {talvinor::TParam("W", talvinor::ftString)}});
    query.SetParamText("W", "日本語");
    query.Open();
    std::vector<std::string> records = Records(query);
    query.Close();
    query.SetParamText("W", "été");
    query.Open();
    for (std::string& record : Records(query)) records.push_back(record);
    return records;
  });
}

TEST_F(Dialect, FloatsMoneyDatesAndTimesReadTheSameBitsAndTexts) {
  ExpectSameOnBoth([] { return ReadTable("numbers", ""); });
  setenv("TALVINOR_ALIAS_DIALECT", uri_.c_str(), 1);
  const std::vector<std::string> records = ReadTable("numbers", "");
  ASSERT_EQ(records.size(), 7u);
  // 0.1 + 0.2 as a float and as money (numeric on the server), 1e300 and the
  // smallest subnormal: every bit kept.
  EXPECT_NE(records[0].find("F='0.3'#3fd3333333333334"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("M='$0.30'#3fd3333333333334"), std::string::npos) << records[0];
  EXPECT_NE(records[2].find("F='1E300'#7e37e43c8800759c"), std::string::npos) << records[2];
  EXPECT_NE(records[3].find("#0000000000000001"), std::string::npos) << records[3];
  EXPECT_NE(records[2].find("D='1/1/1900 12:00:00 PM'"), std::string::npos) << records[2];
}

TEST_F(Dialect, QueriesMatchNamesWithCaseIgnoredAndShowThemAsStored) {
  ExpectSameOnBoth(
      [] {
        talvinor::TSession session("Session");
        talvinor::TQuery query(
            "Query", {.DatabaseName = "DIALECT",
                      .Session = &session,
                      .SQL = {"SELECT camelcol, \"with space\", uppercol, LowerCol, * FROM mixedcase",
                              "WHERE UpperCol > :Low OR UPPERCOL IS NULL -- ? :x 'it''s'", "ORDER BY CAMELCOL DESC"},
                      .ParamData = {talvinor::TParam("Low", talvinor::ftFloat)}});
        query.SetParamText("Low", "2");
        query.Open();
        return Records(query);
      },
      {"CamelCol='3'#4008000000000000 With Space=null UPPERCOL=null lowercol='z' CamelCol='3'#4008000000000000 "
       "With Space=null UPPERCOL=null lowercol='z' ",
       "CamelCol='2'#4000000000000000 With Space='two' UPPERCOL='2.5'#4004000000000000 lowercol=null "
       "CamelCol='2'#4000000000000000 With Space='two' UPPERCOL='2.5'#4004000000000000 lowercol=null "});
  // A declared field binds to its column by name with case ignored.
  ExpectSameOnBoth([] {
    talvinor::TIntegerField camel("camelCOL");
    talvinor::TStringField space("WITH SPACE", 20);
    talvinor::TSession session("Session");
    talvinor::TTable table("Table", {.DatabaseName = "DIALECT", .Session = &session, .TableName = "MixedCase"},
                           {&camel, &space});
    table.Open();
    return Records(table);
  });
}

TEST_F(Dialect, NamesThatDifferOnlyByCaseAreRefused) {
  setenv("TALVINOR_ALIAS_DIALECT", uri_.c_str(), 1);
  const auto failure = [](const std::function<void()>& open) {
    try {
      open();
    } catch (const talvinor::EDBEngineError& e) {
      return std::string(e.what());
    }
    return std::string("no failure");
  };
  EXPECT_EQ(failure([] { ReadTable("TWIN", ""); }),
            "The name 'TWIN' matches two stored names that differ only by case ('Twin' and 'twin')\r\n"
            "Alias: DIALECT\r\nTable: TWIN");
  const std::string query_failure = failure([] {
    talvinor::TSession session("Session");
    talvinor::TQuery query("Query", {.DatabaseName = "DIALECT", .Session = &session, .SQL = {"SELECT val FROM pair"}});
    query.Open();
  });
  EXPECT_EQ(query_failure,
            "The name 'val' matches two stored names that differ only by case ('Val' and 'val')\r\nAlias: DIALECT");
  // Names that are unique still read, through a kept connection as through a new one.
  EXPECT_EQ(ReadTable("pairs", "Kind").size(), 7u);
}

TEST_F(Dialect, AKeyThatIsNoNumberFailsAlike) {
  for (const std::string index : {"", "Kind"}) {
    ExpectSameOnBoth([&] {
      try {
        ReadTable("pairs", index, [](talvinor::TTable& t) { return t.Locate("Id", "abc"); });
      } catch (const talvinor::Exception& e) {
        return std::vector<std::string>{e.what()};
      }
      return std::vector<std::string>{"no failure"};
    });
  }
}

// A request of a process that keeps its connections: a session, a table
// read whole, the end of the request.
std::vector<std::string> ReadTableInRequest(const std::string& table_name) {
  std::vector<std::string> records;
  {
    talvinor::TSession session("Session");
    talvinor::TTable table("Table", {.DatabaseName = "DIALECT", .Session = &session, .TableName = table_name});
    table.Open();
    records = Records(table);
  }
  talvinor::EndRequestSnapshots();
  return records;
}

std::string FailureOf(const std::function<void()>& open) {
  try {
    open();
  } catch (const talvinor::Exception& e) {
    return e.what();
  }
  return "no failure";
}

class KeptServerConnection : public Dialect {
 protected:
  void SetUp() override {
    Dialect::SetUp();
    if (IsSkipped()) return;
    RunOnServer(kDatabase,
                "DROP TABLE IF EXISTS changing; CREATE TABLE changing (a bigint PRIMARY KEY, b varchar(5)); "
                "INSERT INTO changing VALUES (1, 'one'); GRANT SELECT ON changing TO talvinor");
    setenv("TALVINOR_ALIAS_DIALECT", uri_.c_str(), 1);
    talvinor::KeepConnectionsBetweenRequests();
  }
  void TearDown() override {
    talvinor::CloseKeptConnections();
    unsetenv("TALVINOR_POSTGRESQL_STATEMENT_SECONDS");
    Dialect::TearDown();
  }
};

TEST_F(KeptServerConnection, AChangedSchemaIsSeenByTheNextRequest) {
  EXPECT_EQ(ReadTableInRequest("changing"), std::vector<std::string>{"a='1'#3ff0000000000000 b='one' "});
  RunOnServer(kDatabase, "ALTER TABLE changing RENAME COLUMN b TO \"Renamed\"");
  EXPECT_EQ(ReadTableInRequest("changing"), std::vector<std::string>{"a='1'#3ff0000000000000 Renamed='one' "});
  RunOnServer(kDatabase, "ALTER TABLE changing ADD COLUMN c double precision DEFAULT 2.5");
  EXPECT_EQ(ReadTableInRequest("changing"),
            std::vector<std::string>{"a='1'#3ff0000000000000 Renamed='one' c='2.5'#4004000000000000 "});
  RunOnServer(kDatabase, "DROP TABLE changing");
  EXPECT_EQ(FailureOf([] { ReadTableInRequest("changing"); }),
            "Table does not exist\r\nAlias: DIALECT\r\nTable: changing");
}

// A table read in a request on the kept connection, in the order of the
// index on index_field_names ("": the primary key's); its failure's text.
std::vector<std::string> ReadOrderedInRequest(const std::string& index_field_names) {
  std::vector<std::string> records;
  try {
    talvinor::TSession session("Session");
    talvinor::TTable table("Table", {.DatabaseName = "DIALECT",
                                     .Session = &session,
                                     .TableName = "changing",
                                     .IndexFieldNames = index_field_names});
    table.Open();
    records = Records(table);
  } catch (const talvinor::Exception& e) {
    records = {e.what()};
  }
  talvinor::EndRequestSnapshots();
  return records;
}

// Every kind of schema change that changes what a page reads, seen by the
// request after it, whichever mark the connection reads: the count of
// schema changes the loader made, or the catalogue's rows once the count's
// trigger is gone (as in a database loaded by another role).
void ExpectEverySchemaChangeSeen() {
  struct Step {
    const char* change;
    const char* index;
    std::vector<std::string> expected;
  };
  const std::string no_index = "Table: No index for fields 'b'";
  const std::vector<Step> steps = {
      {"INSERT INTO changing VALUES (2, 'a')",
       "",
       {"a='1'#3ff0000000000000 b='one' ", "a='2'#4000000000000000 b='a' "}},
      {"CREATE INDEX changing_b ON changing (b)",
       "b",
       {"a='2'#4000000000000000 b='a' ", "a='1'#3ff0000000000000 b='one' "}},
      {"DROP INDEX changing_b", "b", {no_index}},
      {"ALTER TABLE changing DROP CONSTRAINT changing_pkey, ADD PRIMARY KEY (b)",
       "",
       {"a='2'#4000000000000000 b='a' ", "a='1'#3ff0000000000000 b='one' "}},
      {"ALTER TABLE changing ALTER COLUMN a TYPE varchar(9)", "", {"a='2' b='a' ", "a='1' b='one' "}},
      {"ALTER TABLE changing RENAME COLUMN a TO \"Was A\"", "", {"Was A='2' b='a' ", "Was A='1' b='one' "}},
      {"ALTER TABLE changing DROP COLUMN \"Was A\"", "", {"b='a' ", "b='one' "}},
      {"DROP TABLE changing; CREATE TABLE changing (z varchar(3) PRIMARY KEY); INSERT INTO changing VALUES ('zed'); "
       "GRANT SELECT ON changing TO talvinor",
       "",
       {"z='zed' "}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    RunOnServer(kDatabase, step.change);
    EXPECT_EQ(ReadOrderedInRequest(step.index), step.expected);
  }
}

TEST_F(KeptServerConnection, EverySchemaChangeIsSeenThroughTheCountOfChanges) {
  ASSERT_EQ(ReadOrderedInRequest("").size(), 1u);
  ExpectEverySchemaChangeSeen();
  // A count the reader may no longer read fails the mark: the connection
  // is opened anew, reads the catalogue's mark, and the request is served.
  RunOnServer(kDatabase, "REVOKE SELECT ON talvinor_schema_changes FROM talvinor");
  EXPECT_EQ(ReadOrderedInRequest(""), std::vector<std::string>{"z='zed' "});
  RunOnServer(kDatabase, "ALTER TABLE changing RENAME COLUMN z TO y");
  EXPECT_EQ(ReadOrderedInRequest(""), std::vector<std::string>{"y='zed' "});
  RunOnServer(kDatabase, "GRANT SELECT ON talvinor_schema_changes TO talvinor");
}

TEST_F(KeptServerConnection, EverySchemaChangeIsSeenThroughTheCatalogueWithoutTheCount) {
  ASSERT_EQ(ReadOrderedInRequest("").size(), 1u);
  // Dropped between two requests: the count stops, and the next request
  // must read the catalogue's rows instead.
  RunOnServer(kDatabase, "DROP EVENT TRIGGER talvinor_schema_changes");
  ExpectEverySchemaChangeSeen();
  RunOnServer(kDatabase,
              "CREATE EVENT TRIGGER talvinor_schema_changes ON ddl_command_end "
              "EXECUTE FUNCTION public.talvinor_count_schema_change()");
}

TEST_F(KeptServerConnection, AConnectionThatBrokeIsReopenedWithoutAFailure) {
  const std::vector<std::string> first = ReadTableInRequest("pairs");
  ASSERT_EQ(first.size(), 7u);
  // The server ends every session of the reader on this database.
  RunOnServer(kDatabase,
              "SELECT pg_catalog.pg_terminate_backend(pid) FROM pg_catalog.pg_stat_activity "
              "WHERE usename = 'talvinor' AND datname = current_database()");
  EXPECT_EQ(ReadTableInRequest("pairs"), first);
  EXPECT_EQ(ReadTableInRequest("pairs"), first);
}

TEST_F(KeptServerConnection, AStatementPastItsDeadlineFailsAndTheNextRequestIsServed) {
  setenv("TALVINOR_POSTGRESQL_STATEMENT_SECONDS", "1", 1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(FailureOf([] {
              talvinor::TSession session("Session");
              talvinor::TQuery query(
                  "Query", {.DatabaseName = "DIALECT", .Session = &session, .SQL = {"SELECT pg_sleep(3) AS slept"}});
              query.Open();
            }),
            "The database server did not answer within 1 second\r\nAlias: DIALECT");
  talvinor::EndRequestSnapshots();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 0.9);
  EXPECT_LT(seconds, 2.0);
  EXPECT_EQ(ReadTableInRequest("pairs").size(), 7u);
}

}  // namespace
}  // namespace postgresql_test
