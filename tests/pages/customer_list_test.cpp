// "/customerlist": every customer, by company name, as a link to its orders.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/join_lines.h"
#include "data/test_database.h"
#include "pages_fixture.h"
#include "support/sample_tables.h"

namespace pages_test {
namespace {

using data_test::TestDatabase;

// The page with list in place of the tag.
std::string CustomerListPage(const std::string& list) {
  return talvinor::JoinLines(std::vector<std::string>{
      "<HTML>",
      "<!-- Talvinor: the customers of the sample database, by company name. -->",
      "<!-- Each name links to the orders page of that customer; the list -->",
      "<!-- is made afresh from the customer table for every request. -->",
      "<HEAD>",
      "<TITLE>Sample Corvane Web server application</TITLE>",
      "</HEAD>",
      "<BODY>",
      "<H2>Customer Order Information</H2>",
      "<HR>",
      "Click a customer name to view their orders.<P>",
      list + "<P>",
      "</BODY>",
      "</HTML>",
      " ",
  });
}

TEST(CustomerListPage, LinksEveryCustomerInCompanyOrder) {
  // Stored out of company order; a null company sorts first and gives an
  // empty link. Two "Alpha" come in the order of the index: by customer
  // number through the sample's index, which holds it, in the order they
  // were stored through an index on the company alone.
  const std::string rows =
      "INSERT INTO customer VALUES (7.2, 'Beta & <Co>', 'x'), (10, 'Alpha', 'y'), "
      "(3.5, 'Gamma', NULL), (2.5, 'Alpha', 'z'), (-4, NULL, NULL), (1e9, 'alpha', NULL);";
  const std::string null_first = "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=-4\"></A><BR>";
  const std::string alpha_10 = "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=10\">Alpha</A><BR>";
  const std::string alpha_2 = "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=2\">Alpha</A><BR>";
  const std::string rest =
      "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=7\">Beta & <Co></A><BR>"
      "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=4\">Gamma</A><BR>"
      "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=1000000000\">alpha</A><BR>";
  struct Case {
    std::string tables;
    std::string list;
  };
  const Case cases[] = {
      {kAllTables, null_first + alpha_2 + alpha_10 + rest},
      {testing_support::kCustomerTable + "CREATE INDEX customer_company ON customer (Company);",
       null_first + alpha_10 + alpha_2 + rest},
  };
  for (const Case& c : cases) {
    const TestDatabase db(c.tables + rows);
    EXPECT_EQ(Serve(db.path(), {.path = "/customerlist"}), Answer("200 OK", CustomerListPage(c.list))) << c.tables;
    // Any letter case of the path, any method, and the query is ignored.
    EXPECT_EQ(Serve(db.path(), {.path = "/CustomerList", .query = "CustNo=1", .method = "POST", .body = "a=1"}),
              Answer("200 OK", CustomerListPage(c.list)))
        << c.tables;
  }
}

// The script name stands inside a quoted HREF, so its quote, angle brackets and ampersand must
// become entities. The company names beside it get no such treatment.
TEST(CustomerListPage, EscapesTheScriptNameInEveryLink) {
  const TestDatabase db(kAllTables + "INSERT INTO customer VALUES (1, 'One', NULL), (2, 'Two', NULL);");
  EXPECT_EQ(Serve(db.path(), {.path = "/customerlist", .extra = {{"SCRIPT_NAME", "/s\"<t>&u"}}}),
            Answer("200 OK", CustomerListPage("<A HREF=\"/s&quot;&lt;t&gt;&amp;u/runquery?CustNo=1\">One</A><BR>"
                                              "<A HREF=\"/s&quot;&lt;t&gt;&amp;u/runquery?CustNo=2\">Two</A><BR>")));
}

// With no customers the list is the empty string, and its line in the page holds nothing but
// "<P>".
TEST(CustomerListPage, AnEmptyTableLeavesTheLineEmpty) {
  const TestDatabase db(kAllTables);
  EXPECT_EQ(Serve(db.path(), {.path = "/customerlist"}), Answer("200 OK", CustomerListPage("")));
}

// Opening the table checks several things, and each schema below breaks one of them while keeping
// what the others need, so the message shows which check failed.
TEST(CustomerListPage, ATableThatCannotBeOpenedGivesTheFailurePage) {
  struct Case {
    std::string sql;  // the database; empty: no database file at all
    std::string message;
  };
  // The second and fourth schemas still carry the company index, so that it is the missing or
  // mistyped CustNo that gets reported. The third has both fields right and lacks just the index.
  const Case cases[] = {
      {kOrdersTable, "Table does not exist\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB"},
      {"CREATE TABLE customer (Id FLOAT PRIMARY KEY, Company VARCHAR(30));"
       "CREATE INDEX customer_company ON customer (Company);",
       "Customer: Field 'CustNo' not found"},
      {"CREATE TABLE customer (CustNo FLOAT PRIMARY KEY, Company VARCHAR(30));",
       "Customer: No index for fields 'Company'"},
      {"CREATE TABLE customer (CustNo VARCHAR(10), Company VARCHAR(30));"
       "CREATE INDEX customer_company ON customer (Company);",
       "Customer: Type mismatch for field 'CustNo', expecting: Float actual: String"},
      {"", "unable to open database file\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB"},
  };
  for (const Case& c : cases) {
    if (c.sql.empty()) {
      // The directory in this path does not exist either, so the failure comes from opening the
      // database, not from looking for a table in it.
      EXPECT_EQ(Serve("/nonexistent/dbdemos.sqlite", {.path = "/customerlist"}),
                FailureAnswer(c.message, "/customerlist"));
      continue;
    }
    // Made inside the loop, so the tables of one case cannot satisfy the checks of the next.
    const TestDatabase db(c.sql);
    EXPECT_EQ(Serve(db.path(), {.path = "/customerlist"}), FailureAnswer(c.message, "/customerlist")) << c.sql;
  }
}

// Overwrites with zeros the one page that holds the rows of the customer
// table in the database at path (a few rows fit on its root page): reading
// any row of the table then fails as a damaged file, its indexes still read.
void DamageCustomerRows(const std::string& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto number = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    const sqlite3_int64 value = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return value;
  };
  const sqlite3_int64 root = number("SELECT rootpage FROM sqlite_schema WHERE name = 'customer'");
  const sqlite3_int64 page_size = number("PRAGMA page_size");
  // The root page holds the rows only while it is a leaf (its first byte 13).
  std::ifstream in(path, std::ios::binary);
  in.seekg((root - 1) * page_size);
  ASSERT_EQ(in.get(), 13) << "the customer rows lie on more than one page";
  sqlite3_close(db);
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp((root - 1) * page_size);
  file.write(std::string(static_cast<std::size_t>(page_size), '\0').data(), page_size);
  ASSERT_TRUE(file.good());
}

TEST(CustomerListPage, ReadsTheListFromTheSampleIndexAlone) {
  // Through the sample's index, which holds both the list's columns, the
  // list reads no row of the table: it is whole with the table's rows
  // damaged. Through an index on the company alone it looks each row up.
  const std::string rows = "INSERT INTO customer VALUES (3, 'Gamma', 'x'), (1, 'Alpha', 'y'), (2, 'Alpha', 'z');";
  const std::string list =
      "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=1\">Alpha</A><BR>"
      "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=2\">Alpha</A><BR>"
      "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=3\">Gamma</A><BR>";
  const std::string damaged = "database disk image is malformed\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB";
  struct Case {
    std::string tables;
    std::string damaged_answer;
  };
  const Case cases[] = {
      {kAllTables, Answer("200 OK", CustomerListPage(list))},
      {testing_support::kCustomerTable + "CREATE INDEX customer_company ON customer (Company);",
       FailureAnswer(damaged, "/customerlist")},
  };
  for (const Case& c : cases) {
    const TestDatabase db(c.tables + rows);
    EXPECT_EQ(Serve(db.path(), {.path = "/customerlist"}), Answer("200 OK", CustomerListPage(list))) << c.tables;
    DamageCustomerRows(db.path());
    EXPECT_EQ(Serve(db.path(), {.path = "/customerlist"}), c.damaged_answer) << c.tables;
  }
}

TEST(CustomerListPage, SaysWhenItsNamesAreUTF8) {
  const std::string latin1 = "INSERT INTO customer VALUES (1660, CAST(X'4BF66C6E' AS TEXT), NULL);";
  struct Case {
    std::string rows;
    std::string list;
    std::string content_type;
  };
  const Case cases[] = {
      {testing_support::kCustomerOutsideASCII + "INSERT INTO customer VALUES (1, 'Alpha', NULL);",
       "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=1\">Alpha</A><BR>"
       "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=1650\">M\xC3\xBCller Tauchsport GmbH</A><BR>",
       kUTF8HTML},
      // Latin-1 bytes are shown as they are stored, unlabelled, even beside
      // a name in UTF-8.
      {latin1, "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=1660\">K\xF6ln</A><BR>", "text/html"},
      {testing_support::kCustomerOutsideASCII + latin1,
       "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=1660\">K\xF6ln</A><BR>"
       "<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=1650\">M\xC3\xBCller Tauchsport GmbH</A><BR>",
       "text/html"},
  };
  for (const Case& c : cases) {
    const TestDatabase db(kAllTables + c.rows);
    EXPECT_EQ(Serve(db.path(), {.path = "/customerlist"}), Answer("200 OK", CustomerListPage(c.list), c.content_type))
        << c.rows;
  }
}

}  // namespace
}  // namespace pages_test
