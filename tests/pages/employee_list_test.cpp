// "/employeelist": every column of the employee table, at most 20 rows, the
// heading gray and every second row silver.
#include <gtest/gtest.h>

#include <string>

#include "data/test_database.h"
#include "pages_fixture.h"
#include "support/sample_tables.h"

namespace pages_test {
namespace {

using data_test::TestDatabase;

// Caption and heading row each end in CR LF. With no employees "</Table>" follows directly, so the
// tests can join this, any rows and the end tag without a separator.
const std::string kCatalogStart =
    "<Table Width=\"100%\"><Caption ><h1>Employee Catalog</h1></Caption>\r\n"
    "<TR><TH BgColor=\"Gray\">EmpNo</TH><TH BgColor=\"Gray\">LastName</TH><TH BgColor=\"Gray\">HireDate</TH>"
    "<TH BgColor=\"Gray\">Salary</TH></TR>\r\n";

// Four employees worth reading, then 18 alike: 22 in all.
std::string EmployeeDatabase() {
  // The doubled quote is SQL for a single one, so the stored name is O'Neil & <b>. Row 3 has a
  // null in every column but the number, and row 4 has a negative salary, for the sign's place in
  // the money format.
  std::string sql = kAllTables +
                    "INSERT INTO employee VALUES (1, 'Achter', '2004-03-27 00:00:00', 62927.00), "
                    "(2, 'O''Neil & <b>', '2006-10-18 10:00:00', 1234.5), (3, NULL, NULL, NULL), "
                    "(4, 'Neg', '2010-01-02 00:00:00', -5.25);";
  // Two rows more than the page shows: employees 21 and 22 must not appear.
  for (int no = 5; no <= 22; ++no) {
    sql += "INSERT INTO employee VALUES (" + std::to_string(no) + ", 'E" + std::to_string(no) +
           "', '2011-01-01 00:00:00', 100);";
  }
  return sql;
}

// Rows 5 to 20 in the C locale.
std::string AlikeRows() {
  std::string rows;
  for (int no = 5; no <= 20; ++no) {
    const std::string n = std::to_string(no);
    // The numbers start at 1 without gaps, so an even number is also an even row, and those are
    // the silver ones. The colour sits on each cell, not on the row.
    const std::string td = no % 2 == 0 ? "<TD BgColor=\"Silver\">" : "<TD>";
    // A stored time of midnight is left out, so '2011-01-01 00:00:00' shows as 1/1/2011, and 100
    // is shown with two decimals.
    rows += "<TR>" + td + n + "</TD>" + td + "E" + n + "</TD>" + td + "1/1/2011</TD>" + td + "$100.00</TD></TR>\r\n";
  }
  return rows;
}

TEST(EmployeeListPage, ShowsTheFirstTwentyEmployeesWithColouredRows) {
  const TestDatabase db(EmployeeDatabase());
  // Row 2 shows its time because it is not midnight, while row 1 shows just the date. Null fields
  // give empty cells, and text is not escaped.
  const std::string catalog =
      kCatalogStart +
      "<TR><TD>1</TD><TD>Achter</TD><TD>3/27/2004</TD><TD>$62,927.00</TD></TR>\r\n"
      "<TR><TD BgColor=\"Silver\">2</TD><TD BgColor=\"Silver\">O'Neil & <b></TD>"
      "<TD BgColor=\"Silver\">10/18/2006 10:00:00 AM</TD><TD BgColor=\"Silver\">$1,234.50</TD></TR>\r\n"
      "<TR><TD>3</TD><TD></TD><TD></TD><TD></TD></TR>\r\n"
      "<TR><TD BgColor=\"Silver\">4</TD><TD BgColor=\"Silver\">Neg</TD><TD BgColor=\"Silver\">1/2/2010</TD>"
      "<TD BgColor=\"Silver\">-$5.25</TD></TR>\r\n" +
      AlikeRows() + "</Table>";
  EXPECT_EQ(Serve(db.path(), {.path = "/employeelist"}), Answer("200 OK", catalog));
}

TEST(EmployeeListPage, DatesAndMoneyFollowTheLocale) {
  if (!HasLocale("de_DE.UTF-8")) GTEST_SKIP() << "the locale de_DE.UTF-8 is not installed";
  const TestDatabase db(kAllTables +
                        "INSERT INTO employee VALUES (1, 'Achter', '2004-03-27 00:00:00', 62927.00), "
                        "(2, 'Lind', '2006-10-18 10:00:00', 1234.5), (3, 'Neg', '2010-01-02 00:00:00', -5.25);");
  const std::string catalog =
      kCatalogStart +
      "<TR><TD>1</TD><TD>Achter</TD><TD>27.03.2004</TD><TD>62.927,00 \xE2\x82\xAC</TD></TR>\r\n"
      "<TR><TD BgColor=\"Silver\">2</TD><TD BgColor=\"Silver\">Lind</TD>"
      "<TD BgColor=\"Silver\">18.10.2006 10:00:00</TD><TD BgColor=\"Silver\">1.234,50 \xE2\x82\xAC</TD></TR>\r\n"
      "<TR><TD>3</TD><TD>Neg</TD><TD>02.01.2010</TD><TD>-5,25 \xE2\x82\xAC</TD></TR>\r\n"
      "</Table>";
  // The euro sign is UTF-8: the answer says so.
  EXPECT_EQ(Serve(db.path(), {.path = "/employeelist", .extra = {{"LANG", "de_DE.UTF-8"}}}),
            Answer("200 OK", catalog, kUTF8HTML));
}

TEST(EmployeeListPage, ANameInUTF8MakesTheCatalogueSaySo) {
  const TestDatabase db(kAllTables + testing_support::kEmployeeOutsideASCII);
  const std::string catalog =
      kCatalogStart +
      "<TR><TD>150</TD><TD>\xC3\x98ster-S\xC3\xB8gaard</TD><TD>3/27/2004</TD><TD>$62,927.00</TD></TR>\r\n" + "</Table>";
  EXPECT_EQ(Serve(db.path(), {.path = "/employeelist"}), Answer("200 OK", catalog, kUTF8HTML));
}

// The capitals in the path also show that the page is found in any letter case.
TEST(EmployeeListPage, AnEmptyTableHasOnlyTheHeadingRow) {
  const TestDatabase db(kAllTables);
  EXPECT_EQ(Serve(db.path(), {.path = "/EMPLOYEELIST"}), Answer("200 OK", kCatalogStart + "</Table>"));
}

// The database itself opens, since it holds the customer table, so the message is about the table
// and names employee.db.
TEST(EmployeeListPage, AMissingTableGivesTheFailurePage) {
  const TestDatabase db(kCustomerTable);
  EXPECT_EQ(Serve(db.path(), {.path = "/employeelist"}),
            FailureAnswer("Table does not exist\r\nAlias: DBDEMOS\r\nTable: employee.db", "/employeelist"));
}

}  // namespace
}  // namespace pages_test
