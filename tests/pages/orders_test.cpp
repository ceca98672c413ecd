// "/runquery": the orders of one customer, or the page that says there is
// no such customer.
#include <gtest/gtest.h>

#include <string>

#include "data/test_database.h"
#include "pages_fixture.h"
#include "support/sample_tables.h"

namespace pages_test {
namespace {

using data_test::TestDatabase;

// Three customers: one with two orders, one with none, one with 22.
std::string OrdersDatabase() {
  // The name of 1001 holds an ampersand and angle brackets and must reach the page unescaped,
  // since OrdersPage puts the company in as it stands. Order 5001 was sold at midnight and 5002
  // has no ShipDate, so its two rows cover a date without a time and a NULL cell.
  std::string sql = kAllTables +
                    "INSERT INTO customer VALUES (1001, 'Reef & Wreck <Club>', NULL), (1002, 'Quiet Divers', NULL), "
                    "(1003, 'Busy Bay', NULL);"
                    "INSERT INTO orders VALUES (5001, 1001, '2021-01-16 00:00:00', '2021-01-21 14:30:05', 10.5), "
                    "(5002, 1001, '2021-02-11 14:49:00', NULL, 20);";
  // Makes two orders more than the 20 rows expected on the page, so that a table without a limit
  // fails the test. Day 7 gives order 6007, sold 2022-03-07 at midnight and shipped 2022-04-07 at
  // 09:05.
  for (int day = 1; day <= 22; ++day) {
    const std::string dd = (day < 10 ? "0" : "") + std::to_string(day);
    sql += "INSERT INTO orders VALUES (" + std::to_string(6000 + day) + ", 1003, '2022-03-" + dd +
           " 00:00:00', '2022-04-" + dd + " 09:05:00', 1);";
  }
  return sql;
}

const std::string kTableStart =
    "<Table Width=\"50%\" CellSpacing=1 CellPadding=1 Border=1><Caption >Customer Orders</Caption>\r\n"
    "<TR><TH>OrderNo</TH><TH Align=\"center\">SaleDate</TH><TH>ShipDate</TH></TR>\r\n";

// Each row must bring its own line end, because the closing Table tag follows directly; with empty
// rows it comes right after the headings, as for customer 1002.
std::string OrdersPage(const std::string& company, const std::string& rows) {
  return "The following table was produced using a TQueryTableProducer.<P>\r\n"
         "Orders for: " +
         company + "\r\n" + kTableStart + rows + "</Table>";
}

// Midnight shows as the date alone, other times are added on a 12-hour clock (14:30:05 as 2:30:05
// PM), and a NULL ShipDate leaves an empty cell.
const std::string kOrdersOf1001 =
    "<TR><TD>5001</TD><TD>1/16/2021</TD><TD>1/21/2021 2:30:05 PM</TD></TR>\r\n"
    "<TR><TD>5002</TD><TD>2/11/2021 2:49:00 PM</TD><TD></TD></TR>\r\n";

// The first 20 of the 22 orders of 1003.
std::string OrdersOf1003() {
  std::string rows;
  // Stops at 20 although the database holds 22, so 6021 and 6022 must not be on the page. Days go
  // in unpadded: row 7 reads 3/7/2022.
  for (int day = 1; day <= 20; ++day) {
    const std::string d = std::to_string(day);
    rows += "<TR><TD>" + std::to_string(6000 + day) + "</TD><TD>3/" + d + "/2022</TD><TD>4/" + d +
            "/2022 9:05:00 AM</TD></TR>\r\n";
  }
  return rows;
}

// An unknown customer is an answer with status 200, not a failure page.
std::string NotFound(const std::string& shown) {
  return Answer("200 OK", "<html><body><b>Customer: " + shown + " not found</b></body></html>");
}

// The company and the rows may come from different places in the request. A POST with 1001 in the
// query and 1003 in the body shows the name of 1001 above the orders of 1003, and one without a
// body shows the name above an empty table.
TEST(OrdersPage, ShowsTheOrdersOfTheCustomerTheRequestNames) {
  const TestDatabase db(OrdersDatabase());
  struct Case {
    PageRequest request;
    std::string expected;
  };
  // Letter case does not matter in RunQuery and custno, and CustNo is compared as a number: 1001.0
  // finds customer 1001, while 1001.5 finds nobody.
  const Case cases[] = {
      {{.path = "/runquery", .query = "CustNo=1001"},
       Answer("200 OK", OrdersPage("Reef & Wreck <Club>", kOrdersOf1001))},
      {{.path = "/runquery", .query = "CustNo=1002"}, Answer("200 OK", OrdersPage("Quiet Divers", ""))},
      {{.path = "/runquery", .query = "CustNo=1003"}, Answer("200 OK", OrdersPage("Busy Bay", OrdersOf1003()))},
      {{.path = "/RunQuery", .query = "custno=1001.0"},
       Answer("200 OK", OrdersPage("Reef & Wreck <Club>", kOrdersOf1001))},
      // The first of two fields finds the customer and selects the orders.
      {{.path = "/runquery", .query = "CustNo=1001&CUSTNO=1003"},
       Answer("200 OK", OrdersPage("Reef & Wreck <Club>", kOrdersOf1001))},
      // A POST takes the orders' customer from the body.
      {{.path = "/runquery", .query = "CustNo=1001", .method = "POST", .body = "CustNo=1003"},
       Answer("200 OK", OrdersPage("Reef & Wreck <Club>", OrdersOf1003()))},
      {{.path = "/runquery", .query = "CustNo=1003", .method = "POST"}, Answer("200 OK", OrdersPage("Busy Bay", ""))},
      {{.path = "/runquery", .query = "CustNo=1003", .method = "POST", .extra = {{"CONTENT_LENGTH", "0"}}},
       Answer("200 OK", OrdersPage("Busy Bay", ""))},
      // Other methods give the orders' query no value.
      {{.path = "/runquery", .query = "CustNo=1001", .method = "HEAD"},
       Answer("200 OK", OrdersPage("Reef & Wreck <Club>", ""))},
      {{.path = "/runquery", .query = "CustNo=1001", .method = "PUT", .body = "CustNo=1001"},
       Answer("200 OK", OrdersPage("Reef & Wreck <Club>", ""))},
      // No customer has the number: the text as the request gave it, and
      // the other fields are never looked at.
      {{.path = "/runquery", .query = "CustNo=1e3&Other=1"}, NotFound("1e3")},
      {{.path = "/runquery", .query = "CustNo=1001.5"}, NotFound("1001.5")},
  };
  // The label holds only method and query, so cases that differ just in their extra variables,
  // such as the two POSTs for 1003, fail under the same label.
  for (const Case& c : cases) {
    EXPECT_EQ(Serve(db.path(), c.request), c.expected) << c.request.method << " " << c.request.query;
  }
}

TEST(OrdersPage, FailuresGiveTheFailurePage) {
  const TestDatabase db(OrdersDatabase());
  const std::string not_a_number = "Could not convert variant of type (String) into type (Double)";
  struct Case {
    PageRequest request;
    std::string message;
  };
  // Positions count from 1 over the whole text: in CustNo=%4 seven characters come first, so the
  // percent sign is at 8. The POST cases name a customer that exists in the query, and a bad body
  // must still turn the whole answer into the failure page.
  const Case cases[] = {
      {{.path = "/runquery", .query = "CustNo=abc"}, not_a_number},
      {{.path = "/runquery", .query = ""}, not_a_number},
      {{.path = "/runquery", .query = "CustNo="}, not_a_number},
      {{.path = "/runquery", .query = "Other=1001"}, not_a_number},
      {{.path = "/runquery", .query = "CustNo=%4"}, "Error decoding URL style (%XX) encoded string at position 8"},
      {{.path = "/runquery", .query = "CustNo=%zz"}, "Invalid URL encoded character (%zz) at position 8"},
      {{.path = "/runquery", .query = "CustNo=1001&Other=1"}, "Query1: Parameter 'Other' not found"},
      {{.path = "/runquery", .query = "CustNo=1002&&flag"}, "Query1: Parameter '' not found"},
      {{.path = "/runquery", .query = "CustNo=1001", .method = "POST", .body = "CustNo=abc"}, not_a_number},
      {{.path = "/runquery", .query = "CustNo=1001", .method = "POST", .body = "CustNo=1003&Name=x"},
       "Query1: Parameter 'Name' not found"},
      {{.path = "/runquery", .query = "CustNo=1001", .method = "POST", .body = "CustNo=%G1"},
       "Invalid URL encoded character (%G1) at position 8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Serve(db.path(), c.request), FailureAnswer(c.message, "/runquery"))
        << c.request.method << " " << c.request.query << " / " << c.request.body;
  }
}

TEST(OrdersPage, ADatabaseOrTableThatIsNotThereGivesTheFailurePage) {
  // With a customer table but no orders table the name is found and the orders query fails, so the
  // message names ORDERS. In the second request the database cannot be opened, and the message
  // names the customer table.
  const TestDatabase no_orders(kCustomerTable + "INSERT INTO customer VALUES (1001, 'One', NULL);");
  EXPECT_EQ(Serve(no_orders.path(), {.path = "/runquery", .query = "CustNo=1001"}),
            FailureAnswer("no such table: ORDERS\r\nAlias: DBDEMOS", "/runquery"));
  EXPECT_EQ(Serve("/nonexistent/dbdemos.sqlite", {.path = "/runquery", .query = "CustNo=1001"}),
            FailureAnswer("unable to open database file\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB", "/runquery"));
}

// The program built for database files says which program reads an alias
// that names a database server, and never connects.
TEST(OrdersPage, AnAliasNamingADatabaseServerGivesTheFailurePageThatNamesTheProgramForIt) {
  // The host is a folder that does not exist, so an attempt to connect could not end in the
  // message expected here.
  const std::string uri = "postgresql://reader:secret@/dbdemos?host=/nonexistent&port=5432";
  EXPECT_EQ(Serve(uri, {.path = "/runquery", .query = "CustNo=1001"}),
            FailureAnswer("This program reads database files only; the alias names a database server, which "
                          "talvinor-postgresql reads\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB",
                          "/runquery"));
}

TEST(OrdersPage, DatesFollowTheLocale) {
  const TestDatabase db(OrdersDatabase());
  // LANG changes the order, the leading zeros and the clock: 2021-02-11 14:49 is 11.02.2021
  // 14:49:00 here and 2/11/2021 2:49:00 PM in kOrdersOf1001.
  EXPECT_EQ(Serve(db.path(), {.path = "/runquery", .query = "CustNo=1001", .extra = {{"LANG", "de_DE.UTF-8"}}}),
            Answer("200 OK", OrdersPage("Reef & Wreck <Club>",
                                        "<TR><TD>5001</TD><TD>16.01.2021</TD><TD>21.01.2021 14:30:05</TD></TR>\r\n"
                                        "<TR><TD>5002</TD><TD>11.02.2021 14:49:00</TD><TD></TD></TR>\r\n")));
}

TEST(OrdersPage, PagesAndFailurePagesOfUTF8TextSaySo) {
  const TestDatabase db(kAllTables + testing_support::kCustomerOutsideASCII +
                        "INSERT INTO orders VALUES (5001, 1650, '2021-01-16 00:00:00', NULL, 10.5);");
  EXPECT_EQ(Serve(db.path(), {.path = "/runquery", .query = "CustNo=1650"}),
            Answer("200 OK",
                   OrdersPage("M\xC3\xBCller Tauchsport GmbH", "<TR><TD>5001</TD><TD>1/16/2021</TD><TD></TD></TR>\r\n"),
                   kUTF8HTML));
  // A field the query has no parameter for names itself in the failure page,
  // decoded: UTF-8 gives a labelled page, Latin-1 an unlabelled one.
  EXPECT_EQ(Serve(db.path(), {.path = "/runquery", .query = "CustNo=1650&Gr%C3%B6%C3%9Fe=1"}),
            FailureAnswer("Query1: Parameter 'Gr\xC3\xB6\xC3\x9F"
                          "e' not found",
                          "/runquery", kUTF8HTML));
  // The literal breaks off before the e, a hex digit that the escape for DF would otherwise take
  // in. The bytes F6 and DF must come out as they were sent, not turned into UTF-8.
  EXPECT_EQ(Serve(db.path(), {.path = "/runquery", .query = "CustNo=1650&Gr%F6%DFe=1"}),
            FailureAnswer("Query1: Parameter 'Gr\xF6\xDF"
                          "e' not found",
                          "/runquery"));
}

}  // namespace
}  // namespace pages_test
