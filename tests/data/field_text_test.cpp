// Fields made from the stored columns, and the texts of every field class in
// the default locale and in de_DE.
#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "data/session.h"
#include "data/table.h"
#include "test_database.h"

namespace talvinor {
namespace {

using data_test::ScopedLocale;
using data_test::TestDatabase;

// Row 1 fills each column, row 2 has only its key so the rest read as NULL, row 3 holds zeros,
// empty texts and blobs, negatives and a midnight, and row 4 holds a fraction below one cent,
// dates and times that don't parse and a 'T' separator. Tests look fields up by column position,
// so a column added in the middle shifts those indexes.
const char* const kEmployees =
    "CREATE TABLE employee(EmpNo INTEGER PRIMARY KEY, Small SMALLINT, W WORD, Auto AUTOINC, Rate FLOAT,"
    " Salary MONEY, Hired DATE, Starts TIME, Seen DATETIME, Name VARCHAR(20), Note MEMO, Photo GRAPHIC,"
    " Raw BLOB, Free TEXT);"
    "INSERT INTO employee VALUES (1, -5, 65535, 7, 2.5, 1234.5, '1988-04-12', '14:05:09',"
    " '1988-04-12 14:05:09', 'Ann', 'memo', x'00', x'01', 'free');"
    "INSERT INTO employee(EmpNo) VALUES (2);"
    "INSERT INTO employee VALUES (3, 0, 0, 0, -1.5e20, -1234.5, '2001-11-03', '00:00:00',"
    " '1988-04-12 00:00:00', '', '', x'', x'', '');"
    "INSERT INTO employee VALUES (4, 1, 1, 1, 0.1, 0.004, 'not a date', '25:00', '1988-04-12T09:30',"
    " 'x', 'x', x'00', x'00', 'x');";

// Members are built in declaration order, so both the session and the table exist before Bind
// runs; on destruction the table goes before the session.
struct EmployeeModule {
  TSession Session1{"Session1", {.AutoSessionName = true}};
  TTable Employee{"Employee", {.DatabaseName = "DBDEMOS", .TableName = "employee.db"}};
  // The comma expression drops whatever Bind gives back and yields true, which lets the call run
  // as a member initializer. It has to stay below the two members it uses.
  bool bound = (Session1.Bind(Employee), true);
};

TEST(Fields, OneFieldPerColumnOfTheStoredKind) {
  TestDatabase db(kEmployees);
  EmployeeModule module;
  EXPECT_TRUE(module.Employee.Fields().empty());
  module.Employee.Open();
  struct Expected {
    const char* name;
    TFieldType type;
    int size;
  };
  // Listed in column order, since the loop pairs entries by index. Only VARCHAR(20) carries a
  // size; TEXT without a length is also ftString, but with size 0.
  const Expected expected[] = {
      {"EmpNo", ftInteger, 0}, {"Small", ftSmallint, 0},  {"W", ftWord, 0},     {"Auto", ftAutoInc, 0},
      {"Rate", ftFloat, 0},    {"Salary", ftCurrency, 0}, {"Hired", ftDate, 0}, {"Starts", ftTime, 0},
      {"Seen", ftDateTime, 0}, {"Name", ftString, 20},    {"Note", ftMemo, 0},  {"Photo", ftGraphic, 0},
      {"Raw", ftBlob, 0},      {"Free", ftString, 0},
  };
  const std::vector<TField*>& fields = module.Employee.Fields();
  // Has to be an ASSERT: with a longer field list the loop would read past the end of expected.
  ASSERT_EQ(fields.size(), std::size(expected));
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(fields[i]->FieldName(), expected[i].name);
    EXPECT_EQ(fields[i]->DisplayLabel(), expected[i].name);
    EXPECT_EQ(fields[i]->DataType(), expected[i].type) << expected[i].name;
    EXPECT_EQ(fields[i]->Size(), expected[i].size) << expected[i].name;
    EXPECT_EQ(fields[i]->DataSet(), &module.Employee);
  }
  EXPECT_NE(dynamic_cast<TSmallintField*>(fields[1]), nullptr);
  EXPECT_NE(dynamic_cast<TCurrencyField*>(fields[5]), nullptr);
  // The same field passes both casts, so a currency field must remain a kind of float field.
  EXPECT_NE(dynamic_cast<TFloatField*>(fields[5]), nullptr);
  EXPECT_NE(dynamic_cast<TDateField*>(fields[6]), nullptr);
  EXPECT_NE(dynamic_cast<TGraphicField*>(fields[11]), nullptr);
  // The lookup ignores case and returns the very object held in the list.
  EXPECT_EQ(module.Employee.FindField("salary"), fields[5]);
  module.Employee.Close();
  EXPECT_TRUE(module.Employee.Fields().empty());
  EXPECT_EQ(module.Employee.FindField("Salary"), nullptr);
  // ADD_FAILURE is reached only if FieldByName returns instead of throwing.
  try {
    module.Employee.FieldByName("Salary");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    // The prefix is the component's name, "Employee", not its TableName "employee.db".
    EXPECT_EQ(e.Message(), "Employee: Field 'Salary' not found");
  }
}

TEST(Fields, DisplayAndEditTextsInBothLocales) {
  struct Case {
    // An EmpNo value passed to Locate, not a row position.
    std::int64_t row;
    const char* field;
    const char* c_display;
    const char* c_edit;
    const char* de_display;
    const char* de_edit;
  };
  // For memo and blob kinds the capitals tell the state: "(MEMO)" for any stored value, even an
  // empty one, and "(Memo)" for NULL. Currency edit texts drop the symbol and the grouping but
  // keep two decimals, so 0.004 edits as "0.00". A DATETIME at midnight shows its date alone,
  // while a TIME at midnight is still written out. Text that doesn't parse, such as "25:00", comes
  // back unchanged.
  const Case cases[] = {
      {1, "EmpNo", "1", "1", "1", "1"},
      {1, "Small", "-5", "-5", "-5", "-5"},
      {1, "W", "65535", "65535", "65535", "65535"},
      {1, "Rate", "2.5", "2.5", "2,5", "2,5"},
      {1, "Salary", "$1,234.50", "1234.50", "1.234,50 €", "1234,50"},
      {1, "Hired", "4/12/1988", "4/12/1988", "12.04.1988", "12.04.1988"},
      {1, "Starts", "2:05:09 PM", "2:05:09 PM", "14:05:09", "14:05:09"},
      {1, "Seen", "4/12/1988 2:05:09 PM", "4/12/1988 2:05:09 PM", "12.04.1988 14:05:09", "12.04.1988 14:05:09"},
      {1, "Name", "Ann", "Ann", "Ann", "Ann"},
      {1, "Note", "(MEMO)", "(MEMO)", "(MEMO)", "(MEMO)"},
      {1, "Photo", "(GRAPHIC)", "(GRAPHIC)", "(GRAPHIC)", "(GRAPHIC)"},
      {1, "Raw", "(BLOB)", "(BLOB)", "(BLOB)", "(BLOB)"},
      {2, "Small", "", "", "", ""},
      {2, "Rate", "", "", "", ""},
      {2, "Salary", "", "", "", ""},
      {2, "Hired", "", "", "", ""},
      {2, "Seen", "", "", "", ""},
      {2, "Name", "", "", "", ""},
      {2, "Note", "(Memo)", "(Memo)", "(Memo)", "(Memo)"},
      {2, "Photo", "(Graphic)", "(Graphic)", "(Graphic)", "(Graphic)"},
      {2, "Raw", "(Blob)", "(Blob)", "(Blob)", "(Blob)"},
      {3, "Rate", "-1.5E20", "-1.5E20", "-1,5E20", "-1,5E20"},
      {3, "Salary", "-$1,234.50", "-1234.50", "-1.234,50 €", "-1234,50"},
      {3, "Hired", "11/3/2001", "11/3/2001", "03.11.2001", "03.11.2001"},
      {3, "Starts", "12:00:00 AM", "12:00:00 AM", "00:00:00", "00:00:00"},
      {3, "Seen", "4/12/1988", "4/12/1988", "12.04.1988", "12.04.1988"},
      {3, "Note", "(MEMO)", "(MEMO)", "(MEMO)", "(MEMO)"},
      {3, "Photo", "(GRAPHIC)", "(GRAPHIC)", "(GRAPHIC)", "(GRAPHIC)"},
      {4, "Rate", "0.1", "0.1", "0,1", "0,1"},
      {4, "Salary", "$0.00", "0.00", "0,00 €", "0,00"},
      {4, "Hired", "not a date", "not a date", "not a date", "not a date"},
      {4, "Starts", "25:00", "25:00", "25:00", "25:00"},
      {4, "Seen", "4/12/1988 9:30:00 AM", "4/12/1988 9:30:00 AM", "12.04.1988 09:30:00", "12.04.1988 09:30:00"},
  };
  TestDatabase db(kEmployees);
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    // Declared ahead of the module, so the table is opened, read and destroyed while this locale
    // is in scope.
    ScopedLocale scoped(locale);
    // Converted to std::string because comparing two const char* would compare addresses.
    const bool german = std::string(locale) != "C";
    EmployeeModule module;
    module.Employee.Open();
    for (const Case& c : cases) {
      // Stops the test on a miss, as the texts below would otherwise be read from the wrong row.
      ASSERT_TRUE(module.Employee.Locate("EmpNo", c.row));
      const TField& field = module.Employee.FieldByName(c.field);
      EXPECT_EQ(field.DisplayText(), german ? c.de_display : c.c_display) << locale << " " << c.row << " " << c.field;
      EXPECT_EQ(field.EditText(), german ? c.de_edit : c.c_edit) << locale << " " << c.row << " " << c.field;
    }
  }
}

TEST(Fields, AsIntegerRoundsHalvesToEvenAndSaturates) {
  struct Case {
    const char* value;
    std::int32_t from_float;
    std::int32_t from_integer;
  };
  // The float column rounds on reading: 2.5 gives 2, 3.5 gives 4 and -7.5 gives -8. The integer
  // column was already cut toward zero by the CAST in SQL, so 3.5 is stored as 3 and -7.5 as -7.
  // 1e10 fits the engine's 64-bit integer and is clamped only when read as 32 bits. NULL reads as
  // 0 from both.
  const Case cases[] = {
      {"2.5", 2, 2},
      {"3.5", 4, 3},
      {"-2.5", -2, -2},
      {"-3.5", -4, -3},
      {"0.5", 0, 0},
      {"1.5", 2, 1},
      {"7.2", 7, 7},
      {"-7.5", -8, -7},
      {"NULL", 0, 0},
      {"1e10", 2147483647, 2147483647},
      {"-1e10", -2147483648, -2147483648},
      {"2147483647.4", 2147483647, 2147483647},
      {"-2147483648.4", -2147483648, -2147483648},
      {"9e300", 2147483647, 2147483647},
  };
  std::string setup = "CREATE TABLE nums(id INTEGER PRIMARY KEY, f FLOAT, i INTEGER);";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The value is pasted in as SQL text, so "NULL" becomes a real NULL. The id is the case's
    // index, which the reading loop relies on to match rows with cases.
    setup += "INSERT INTO nums VALUES (" + std::to_string(i) + ", " + cases[i].value + ", CAST(" + cases[i].value +
             " AS INTEGER));";
  }
  TestDatabase db(setup);
  TSession session("Session1", {.AutoSessionName = true});
  // These fields are handed to the table by pointer, so they are declared before it and outlive
  // it. Their names match the columns they read.
  TFloatField f("f");
  TIntegerField i("i");
  TTable nums("Nums", {.DatabaseName = "DBDEMOS", .TableName = "nums"}, {&f, &i});
  session.Bind(nums);
  nums.Open();
  for (const Case& c : cases) {
    ASSERT_FALSE(nums.Eof());
    EXPECT_EQ(f.AsInteger(), c.from_float) << c.value;
    EXPECT_EQ(i.AsInteger(), c.from_integer) << c.value;
    nums.Next();
  }
  // Together with the Eof check inside the loop, this shows there are exactly as many rows as
  // cases.
  EXPECT_TRUE(nums.Eof());
}

}  // namespace
}  // namespace talvinor
