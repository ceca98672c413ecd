// "/biolife": the first species of the marine-life table, with its notes and
// an image element that points at its picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/join_lines.h"
#include "data/test_database.h"
#include "pages_fixture.h"
#include "support/sample_tables.h"

namespace pages_test {
namespace {

using data_test::TestDatabase;

std::string BioLifePage(const std::string& category, const std::string& common_name, const std::string& notes,
                        const std::string& image) {
  return talvinor::JoinLines(std::vector<std::string>{
      "<HTML>",
      "<HEAD>",
      "   <TITLE>Biolife Data</TITLE>",
      "</HEAD>",
      "<BODY>",
      "<TABLE BORDER=0 >",
      "<TR>",
      "<TD><B>Category:</B></TD>",
      "",
      "<TD>" + category + "</TD>",
      "</TR>",
      "",
      "<TR>",
      "<TD><B>Common Name:</B></TD>",
      "",
      "<TD>" + common_name + "</TD>",
      "</TR>",
      "",
      "<TR>",
      "<TD VALIGN=TOP><B>Notes:</B></TD>",
      "",
      "<TD>" + notes + "</TD>",
      "</TR>",
      "",
      "<TR>",
      "<TD VALIGN=TOP><B>Picture:</B></TD>",
      "",
      "<TD>" + image + "</TD>",
      "</TR>",
      "</TABLE>",
      "",
      "</BODY>",
      "</HTML>",
  });
}

// The arguments are pieces of SQL, not plain values: text needs its own single quotes, NULL is
// written bare, and an expression such as 'a' || char(13, 10) works too. The remaining columns are
// the same for every row.
std::string Species(const std::string& number, const std::string& category, const std::string& common_name,
                    const std::string& notes) {
  return "INSERT INTO biolife VALUES (" + number + ", " + category + ", " + common_name + ", 'Latin', 10, 3.9, " +
         notes + ", X'0100000100000000');";
}

// The row for 90 is inserted first, yet 7.5 must be shown because it comes first in key order. The
// later requests ask for 90 by query and by POST body and must still get the same page.
TEST(BioLifePage, ShowsTheFirstSpeciesWhateverTheRequestAsks) {
  // Stored after a species of a higher number: the table's key order counts.
  const TestDatabase db(kAllTables + Species("90", "'Other'", "'Later'", "NULL") +
                        Species("7.5", "'Cat & <i>'", "'Clown <b> & \"fish\"'",
                                "'Line one' || char(13, 10) || '<b>bold</b> & more' || char(13, 10) || 'last'"));
  // Category, name and notes reach the page with their markup unescaped, even inside the alt
  // attribute, where the quotes around fish stay bare. The picture's id is 8, from 7.5 rounded to
  // the even neighbour.
  const std::string page =
      BioLifePage("Cat & <i>", "Clown <b> & \"fish\"", "Line one\r\n<b>bold</b> & more\r\nlast",
                  "<IMG SRC=\"/cgi-bin/talvinor/getimage?id=8\" alt=\"[Clown <b> & \"fish\"]\" border=\"0\">");
  EXPECT_EQ(Serve(db.path(), {.path = "/biolife"}), Answer("200 OK", page));
  EXPECT_EQ(Serve(db.path(), {.path = "/BioLife", .query = "id=90&Species+No=90&Common_Name=Later"}),
            Answer("200 OK", page));
  EXPECT_EQ(Serve(db.path(), {.path = "/biolife", .method = "POST", .body = "id=90"}), Answer("200 OK", page));
}

// The picture link carries a whole number although the key is a FLOAT, so the handler has to round
// it.
TEST(BioLifePage, RoundsTheSpeciesNumberHalvesToEven) {
  struct Case {
    std::string stored;
    std::string id;
  };
  // The two halves tell the rounding rules apart: rounding away from zero would turn 6.5 into 7
  // and -2.5 into -3. The other two check that a whole number prints without decimals and that
  // 12.49 goes to the nearest.
  const Case cases[] = {{"6.5", "6"}, {"-2.5", "-2"}, {"12.0", "12"}, {"12.49", "12"}};
  for (const Case& c : cases) {
    // Each case needs a database of its own, since the page shows just the first species. The NULL
    // category and notes must come out as empty cells.
    const TestDatabase db(kAllTables + Species(c.stored, "NULL", "'Name'", "NULL"));
    EXPECT_EQ(Serve(db.path(), {.path = "/biolife"}),
              Answer("200 OK", BioLifePage("", "Name", "",
                                           "<IMG SRC=\"/cgi-bin/talvinor/getimage?id=" + c.id +
                                               "\" alt=\"[Name]\" border=\"0\">")))
        << c.stored;
  }
}

// Unlike the field texts, the script name is escaped: its quote would otherwise end the SRC
// attribute early. The part after it, /getimage?id=1, is added as it is.
TEST(BioLifePage, EscapesTheScriptNameInThePictureSource) {
  const TestDatabase db(kAllTables + Species("1", "'C'", "'N'", "'n'"));
  EXPECT_EQ(Serve(db.path(), {.path = "/biolife", .extra = {{"SCRIPT_NAME", "/cgi\"bin&x/<t>"}}}),
            Answer("200 OK", BioLifePage("C", "N", "n",
                                         "<IMG SRC=\"/cgi&quot;bin&amp;x/&lt;t&gt;/getimage?id=1\" alt=\"[N]\" "
                                         "border=\"0\">")));
}

TEST(BioLifePage, NotesInUTF8MakeThePageSaySo) {
  const TestDatabase db(kAllTables + Species("7", "'Later'", "'Later'", "NULL") +
                        testing_support::kSpeciesOutsideASCII);
  EXPECT_EQ(
      Serve(db.path(), {.path = "/biolife"}),
      Answer("200 OK",
             BioLifePage("Lippfisch", "Gefleckter Lippfisch", "Lebt an felsigen K\xC3\xBCsten \xE2\x80\x93 bis 66 cm",
                         "<IMG SRC=\"/cgi-bin/talvinor/getimage?id=1\" alt=\"[Gefleckter Lippfisch]\" "
                         "border=\"0\">"),
             kUTF8HTML));
}

// Having no row is not a failure: the answer is still 200 OK, the field texts are empty, and the
// missing species number counts as 0 in the link.
TEST(BioLifePage, AnEmptyTableLeavesTheCellsEmptyAndPointsAtPictureZero) {
  const TestDatabase db(kAllTables);
  EXPECT_EQ(Serve(db.path(), {.path = "/biolife"}),
            Answer("200 OK",
                   BioLifePage("", "", "", "<IMG SRC=\"/cgi-bin/talvinor/getimage?id=0\" alt=\"[]\" border=\"0\">")));
}

// None of these schemas inserts a species, so the failure must come from opening the table and
// checking its fields, not from reading a row.
TEST(BioLifePage, ATableThatCannotBeOpenedGivesTheFailurePage) {
  struct Case {
    std::string sql;
    std::string message;
  };
  // The first schema has no biolife table, the second leaves out just the Graphic column, and the
  // third declares Notes as VARCHAR(50) where the page expects a memo. Each message names the
  // table or field at fault.
  const Case cases[] = {
      {kCustomerTable, "Table does not exist\r\nAlias: DBDEMOS\r\nTable: biolife.db"},
      {"CREATE TABLE biolife (\"Species No\" FLOAT PRIMARY KEY, Category VARCHAR(15), Common_Name VARCHAR(30), "
       "\"Species Name\" VARCHAR(40), \"Length (cm)\" FLOAT, Length_In FLOAT, Notes MEMO);",
       "BioLife: Field 'Graphic' not found"},
      {"CREATE TABLE biolife (\"Species No\" FLOAT PRIMARY KEY, Category VARCHAR(15), Common_Name VARCHAR(30), "
       "\"Species Name\" VARCHAR(40), \"Length (cm)\" FLOAT, Length_In FLOAT, Notes VARCHAR(50), Graphic GRAPHIC);",
       "BioLife: Type mismatch for field 'Notes', expecting: Memo actual: String"},
  };
  for (const Case& c : cases) {
    const TestDatabase db(c.sql);
    EXPECT_EQ(Serve(db.path(), {.path = "/biolife"}), FailureAnswer(c.message, "/biolife")) << c.sql;
  }
}

}  // namespace
}  // namespace pages_test
