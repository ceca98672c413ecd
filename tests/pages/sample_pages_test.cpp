// The pages over the sample database as installed, with no alias variable:
// every link of the customer list leads to an orders page, and every
// species' picture comes out as JPEG.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "pages_fixture.h"
#include "picture/ppm.h"

namespace pages_test {
namespace {

// The database as the staged installation holds it, which the program uses when no alias variable
// is set.
const std::string kInstalledDatabase = std::string(TEST_BINARY_DIR) + "/stage/share/talvinor/dbdemos.sqlite";
const std::string kPictures = std::string(TEST_BINARY_DIR) + "/sample/pictures";

// The species numbers of the installed database, as whole numbers.
std::vector<long> SpeciesNumbers() {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(kInstalledDatabase.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite may hand out a handle even when opening fails, so it gets its owner before the result
  // is looked at.
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
  std::vector<long> numbers;
  if (rc != SQLITE_OK) return numbers;
  sqlite3_stmt* raw_statement = nullptr;
  sqlite3_prepare_v2(db.get(), "SELECT \"Species No\" FROM biolife ORDER BY 1", -1, &raw_statement, nullptr);
  // Declared after the connection and so destroyed before it; a connection with an open statement
  // would refuse to close. If preparing failed the pointer is null, and the loop below does not
  // run.
  const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw_statement, sqlite3_finalize);
  while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
    numbers.push_back(static_cast<long>(sqlite3_column_double(statement.get(), 0)));
  }
  return numbers;
}

TEST(SamplePages, EveryCustomerLinkLeadsToThatCustomersOrders) {
  const std::string list = Serve("", {.path = "/customerlist"});
  ASSERT_EQ(list.rfind("Status: 200 OK\r\n", 0), 0u) << list;
  // The first group is the number to ask for, the second the name that the orders page must
  // repeat.
  const std::regex link("<A HREF=\"/cgi-bin/talvinor/runquery\\?CustNo=(-?[0-9]+)\">([^<]*)</A><BR>");
  int links = 0;
  // The matches point into list, so it has to stay alive and unchanged during the loop.
  for (auto it = std::sregex_iterator(list.begin(), list.end(), link); it != std::sregex_iterator(); ++it, ++links) {
    const std::string orders = Serve("", {.path = "/runquery", .query = "CustNo=" + (*it)[1].str()});
    EXPECT_EQ(orders.rfind("Status: 200 OK\r\n", 0), 0u) << (*it)[0];
    // Taking in the line before and the start of the table makes the whole name match, not just a
    // part of it.
    EXPECT_NE(orders.find("\r\nOrders for: " + (*it)[2].str() + "\r\n<Table Width=\"50%\""), std::string::npos)
        << (*it)[0];
  }
  // Without the count, a list in which no link matched would pass.
  EXPECT_EQ(links, 46);
}

TEST(SamplePages, EverySpeciesPictureIsTheJpegOfItsDrawing) {
  const std::vector<long> numbers = SpeciesNumbers();
  // Fatal, because front() below needs at least one number; a database that could not be read
  // gives none.
  ASSERT_EQ(numbers.size(), 24u);
  const std::string first = Serve("", {.path = "/biolife"});
  // The numbers are sorted, so the first one is the species this page must show when no other is
  // asked for.
  EXPECT_NE(first.find("<IMG SRC=\"/cgi-bin/talvinor/getimage?id=" + std::to_string(numbers.front()) + "\""),
            std::string::npos);
  for (const long number : numbers) {
    const std::string id = std::to_string(number);
    // The drawings are files named after the species number, encoded with the same settings as in
    // the other picture tests.
    const std::string jpeg =
        Filter("cjpeg -quality 90 -dct float -baseline", picture_test::ReadFile(kPictures + "/" + id + ".ppm"));
    // An empty result means that the drawing or cjpeg gave nothing to compare with.
    ASSERT_FALSE(jpeg.empty()) << id;
    EXPECT_EQ(Serve("", {.path = "/getimage", .query = "id=" + id}), Answer("200 OK", jpeg, "image/jpeg")) << id;
  }
}

}  // namespace
}  // namespace pages_test
