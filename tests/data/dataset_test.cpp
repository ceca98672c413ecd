// Tables over small fixture databases: order, movement, search, failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "base/exceptions.h"
#include "data/session.h"
#include "data/table.h"
#include "dataset_fixture.h"
#include "support/sample_tables.h"
#include "support/temp_folder.h"
#include "test_database.h"

namespace talvinor {
namespace {

using data_test::ScopedLocale;
using data_test::TestDatabase;
using dataset_fixture::CustomerModule;
using dataset_fixture::kCustomers;
using dataset_fixture::kCustomerTable;
using dataset_fixture::MessageOf;

TEST(Table, CustomersComeInCompanyOrder) {
  TestDatabase db(kCustomers);
  CustomerModule module;
  module.Customer.Open();
  EXPECT_TRUE(module.Customer.Active());
  EXPECT_EQ(module.CustomerCustNo.AsInteger(), 1003);
  EXPECT_EQ(module.Rest(), (std::vector<std::string>{"Alpha/1003", "Beta/1001", "Gamma/1002"}));
  // Past the last record: at end, and the last record stays current.
  EXPECT_TRUE(module.Customer.Eof());
  EXPECT_EQ(module.CustomerCompany.AsString(), "Gamma");
  module.Customer.Next();
  EXPECT_EQ(module.CustomerCompany.AsString(), "Gamma");
  module.Customer.Close();
  EXPECT_FALSE(module.Customer.Active());
  // Closing a closed table must be harmless, so this second call is expected to do nothing.
  module.Customer.Close();
}

TEST(Table, TiesAndLettersFollowTheIndex) {
  struct Case {
    const char* setup;
    std::vector<std::string> order;
  };
  // Rows with equal keys come in rowid order, as Same/1, Same/3, Same/4. Under NOCASE, "beta" and
  // "Beta" are equal, so rowid 1 precedes rowid 4; in the binary order capitals come first and
  // "Beta" leads. With CustNo as second index field the numbers decide: they were inserted as 3,
  // 1, 2 and come out as 1, 2, 3. A null company sorts before any text.
  const Case cases[] = {
      {"CREATE INDEX c ON customer(Company);"
       "INSERT INTO customer VALUES (1, 'Same', ''), (2, 'Alpha', ''), (3, 'Same', ''), (4, 'Same', '');",
       {"Alpha/2", "Same/1", "Same/3", "Same/4"}},
      {"CREATE INDEX c ON customer(Company COLLATE NOCASE);"
       "INSERT INTO customer VALUES (1, 'beta', ''), (2, 'gamma', ''), (3, 'Alpha', ''), (4, 'Beta', '');",
       {"Alpha/3", "beta/1", "Beta/4", "gamma/2"}},
      {"CREATE INDEX c ON customer(Company);"
       "INSERT INTO customer VALUES (1, 'beta', ''), (2, 'gamma', ''), (3, 'Alpha', ''), (4, 'Beta', '');",
       {"Alpha/3", "Beta/4", "beta/1", "gamma/2"}},
      {"CREATE INDEX cn ON customer(Company, CustNo);"
       "INSERT INTO customer VALUES (3, 'Same', ''), (1, 'Same', ''), (2, 'Same', '');",
       {"Same/1", "Same/2", "Same/3"}},
      {"CREATE INDEX c ON customer(Company);"
       "INSERT INTO customer VALUES (2, 'A', ''), (1, NULL, '');",
       {"/1", "A/2"}},
  };
  for (const Case& c : cases) {
    TestDatabase db(kCustomerTable + c.setup);
    CustomerModule module;
    module.Customer.Open();
    // The setup is streamed into the message, since the failing line is the same for all cases.
    EXPECT_EQ(module.Rest(), c.order) << c.setup;
  }
}

TEST(Table, OpenOnAnOpenTableKeepsTheRecord) {
  TestDatabase db(kCustomers);
  CustomerModule module;
  module.Customer.Open();
  module.Customer.Next();
  // Open on an active table must not run the query again: the walk below starts at Beta, where
  // Next left it, and not at Alpha.
  module.Customer.Open();
  EXPECT_EQ(module.Rest(), (std::vector<std::string>{"Beta/1001", "Gamma/1002"}));
  // The same holds at the end: a further Open does not rewind, so Eof stays true.
  module.Customer.Open();
  EXPECT_TRUE(module.Customer.Eof());
  // Closed and opened again: the first record once more.
  module.Customer.Close();
  module.Customer.Open();
  EXPECT_EQ(module.CustomerCompany.AsString(), "Alpha");
}

TEST(Table, EmptyTableIsAtEndAtOnce) {
  TestDatabase db(kCustomerTable + "CREATE INDEX c ON customer(Company);");
  CustomerModule module;
  module.Customer.Open();
  EXPECT_TRUE(module.Customer.Eof());
  // Next at the end of an empty table is allowed and changes nothing, unlike Next on a closed one,
  // which fails.
  module.Customer.Next();
  EXPECT_TRUE(module.Customer.Eof());
  // With no current record the fields read as null: empty text for both kinds of text, and 0 for
  // the number. A caller that must tell 0 from nothing has to ask IsNull.
  EXPECT_TRUE(module.CustomerCompany.IsNull());
  EXPECT_EQ(module.CustomerCompany.AsString(), "");
  EXPECT_EQ(module.CustomerCustNo.DisplayText(), "");
  EXPECT_EQ(module.CustomerCustNo.AsInteger(), 0);
  EXPECT_FALSE(module.Customer.Locate("CustNo", 1));
}

TEST(Table, ClosedTableCannotBeRead) {
  TestDatabase db(kCustomers);
  CustomerModule module;
  // The prefix is the component's name, "Customer", and not the table name "CUSTOMER.DB".
  const std::string closed = "Customer: Dataset is closed";
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.CustomerCompany.AsString(); }), closed);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.Customer.Next(); }), closed);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.Customer.Locate("CustNo", 1001); }), closed);
  module.Customer.Open();
  module.Customer.Close();
  // A table that was open and is closed again must fail in the same way as one never opened,
  // rather than give the value last read.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.CustomerCustNo.DisplayText(); }), closed);
}

TEST(Table, LocateByWholeNumberAndText) {
  // The two added rows give Locate a negative fraction and a number too large for a 64-bit
  // integer, so a text key has to be compared as a floating point value.
  TestDatabase db(kCustomers + "INSERT INTO customer VALUES (-2.5, 'Minus', ''), (1e20, 'Huge', '');");
  struct Case {
    const char* locale;
    const char* key;  // nullptr: the whole number
    std::int64_t number;
    const char* found;  // nullptr: no match
  };
  // A text key is read as a number: blanks around it, a plus sign and an exponent are accepted, so
  // "1.003e3" finds 1003. "1001.5" is a valid number that must not be rounded to 1001. Under the
  // German locale the decimal sign is a comma, and "-2,5" finds the row holding -2.5.
  const Case cases[] = {
      {"C", nullptr, 1001, "Beta"},
      {"C", nullptr, 1004, nullptr},
      {"C", "1000", 0, nullptr},
      {"C", "1001", 0, "Beta"},
      {"C", "1001.0", 0, "Beta"},
      {"C", " 1002 ", 0, "Gamma"},
      {"C", "1.003e3", 0, "Alpha"},
      {"C", "+1003", 0, "Alpha"},
      {"C", "1001.5", 0, nullptr},
      {"C", "-2.5", 0, "Minus"},
      {"C", "1E20", 0, "Huge"},
      {"de_DE.UTF-8", "1001,0", 0, "Beta"},
      {"de_DE.UTF-8", "-2,5", 0, "Minus"},
      {"de_DE.UTF-8", nullptr, 1002, "Gamma"},
  };
  for (const Case& c : cases) {
    // The locale is set before the table is opened and searched, and put in a scope of one case so
    // that the next one starts from its own.
    ScopedLocale locale(c.locale);
    CustomerModule module;
    module.Customer.Open();
    // The cast picks the overload for text, the other branch the one for whole numbers. The second
    // also spells the field "custno", which shows that the letter case of field names does not
    // count.
    const bool found = c.key != nullptr ? module.Customer.Locate("CustNo", std::string_view(c.key))
                                        : module.Customer.Locate("custno", c.number);
    const std::string label = std::string(c.locale) + " " + (c.key ? c.key : std::to_string(c.number));
    ASSERT_EQ(found, c.found != nullptr) << label;
    if (found) {
      EXPECT_EQ(module.CustomerCompany.AsString(), c.found) << label;
      // A match must leave the table on a record, not at its end.
      EXPECT_FALSE(module.Customer.Eof()) << label;
    }
  }
}

TEST(Table, LocateByTextCountsLetterCase) {
  TestDatabase db(kCustomers);
  CustomerModule module;
  module.Customer.Open();
  EXPECT_FALSE(module.Customer.Locate("Company", std::string_view("beta")));
  // "Bet" is a prefix of a stored company: a search has to match the whole value, not its
  // beginning.
  EXPECT_FALSE(module.Customer.Locate("Company", std::string_view("Bet")));
  ASSERT_TRUE(module.Customer.Locate("Company", std::string_view("Beta")));
  EXPECT_EQ(module.CustomerCustNo.AsInteger(), 1001);
}

TEST(Table, NextGoesOnFromTheLocatedRecord) {
  struct Case {
    const char* setup;
    std::int64_t key;
    std::vector<std::string> rest;
  };
  // Each case finds a record and expects the walk to go on in company order from exactly there.
  // From Same/3 it must give Same/4 and Zeta/9 but not go back to Same/1. Under NOCASE, a step
  // that compared bytes would lose "Beta" after "beta". With null companies, a plain SQL "greater
  // than" against null would match no row, yet /2 and A/3 must follow /1. The last case starts on
  // the final record.
  const Case cases[] = {
      {"CREATE INDEX c ON customer(Company);"
       "INSERT INTO customer VALUES (1002, 'Gamma', ''), (1003, 'Alpha', ''), (1001, 'Beta', '');",
       1001,
       {"Beta/1001", "Gamma/1002"}},
      {"CREATE INDEX c ON customer(Company);"
       "INSERT INTO customer VALUES (1, 'Same', ''), (9, 'Zeta', ''), (3, 'Same', ''), (4, 'Same', ''),"
       "(2, 'Alpha', '');",
       3,
       {"Same/3", "Same/4", "Zeta/9"}},
      {"CREATE INDEX c ON customer(Company COLLATE NOCASE);"
       "INSERT INTO customer VALUES (1, 'beta', ''), (2, 'gamma', ''), (3, 'Alpha', ''), (4, 'Beta', '');",
       1,
       {"beta/1", "Beta/4", "gamma/2"}},
      {"CREATE INDEX c ON customer(Company);"
       "INSERT INTO customer VALUES (1, NULL, ''), (2, NULL, ''), (3, 'A', '');",
       1,
       {"/1", "/2", "A/3"}},
      {"CREATE INDEX c ON customer(Company);"
       "INSERT INTO customer VALUES (1, 'A', ''), (2, 'B', '');",
       2,
       {"B/2"}},
  };
  for (const Case& c : cases) {
    TestDatabase db(kCustomerTable + c.setup);
    CustomerModule module;
    module.Customer.Open();
    ASSERT_TRUE(module.Customer.Locate("CustNo", c.key)) << c.setup;
    EXPECT_EQ(module.Rest(), c.rest) << c.setup;
    // A second search after the walk ended starts afresh.
    ASSERT_TRUE(module.Customer.Locate("CustNo", c.key)) << c.setup;
    // The first walk ended at Eof, so this repeats the result only if Locate clears the end state
    // and sets a new starting point.
    EXPECT_EQ(module.Rest(), c.rest) << c.setup;
  }
}

TEST(Table, LocateFindsTheFirstInTheSearchIndexOrder) {
  // Two customers share a number: the index on CustNo (ties by rowid) decides,
  // not the company order.
  TestDatabase db(kCustomerTable +
                  "DROP TABLE customer;"
                  "CREATE TABLE customer(CustNo REAL, Company VARCHAR(30));"
                  "CREATE INDEX c ON customer(Company); CREATE INDEX n ON customer(CustNo);"
                  "INSERT INTO customer VALUES (5, 'Zulu'), (5, 'Alpha'), (6, 'Beta');");
  CustomerModule module;
  module.Customer.Open();
  ASSERT_TRUE(module.Customer.Locate("CustNo", 5));
  // "Zulu" has rowid 1 and "Alpha" rowid 2, so the search lands on "Zulu". That is also the last
  // company, so nothing follows. Landing on the first match in company order would have given
  // Alpha/5, Beta/6, Zulu/5.
  EXPECT_EQ(module.Rest(), (std::vector<std::string>{"Zulu/5"}));
}

TEST(Table, LocateFailures) {
  // The failure depends on the indexes. Where an index begins with the searched field, a bad key
  // raises EVariantError with one of these two texts; otherwise it raises EConvertError, which
  // quotes the key.
  const std::string variant = "Could not convert variant of type (String) into type (Double)";
  const std::string overflow = "Overflow while converting variant of type (String) into type (Double)";
  // CustNo as primary key: an index whose first field is the key field.
  const std::string indexed = kCustomers;
  const std::string unindexed =
      "CREATE TABLE customer(CustNo REAL, Company VARCHAR(30)); CREATE INDEX c ON customer(Company);"
      "INSERT INTO customer VALUES (1001, 'Beta');";
  // Here CustNo is indexed, but as the second field, which does not count as an index for the
  // search.
  const std::string second_field_only = unindexed + "CREATE INDEX cn ON customer(Company, CustNo);";
  // A partial index covers only the rows its WHERE accepts, so it does not count either, even
  // though CustNo leads it.
  const std::string partial = unindexed + "CREATE INDEX p ON customer(CustNo) WHERE CustNo > 0;";
  // The setups are held by reference, so the strings above have to live as long as this array.
  const struct {
    const std::string& setup;
    const char* key;
    std::string message;
  } cases[] = {
      {indexed, "abc", variant},
      {indexed, "", variant},
      {indexed, "1000,0", variant},
      {indexed, "1e999", overflow},
      {unindexed, "abc", "'abc' is not a valid floating point value"},
      {unindexed, "", "'' is not a valid floating point value"},
      {unindexed, "1e999", "'1e999' is not a valid floating point value"},
      {second_field_only, "x1", "'x1' is not a valid floating point value"},
      {partial, "x1", "'x1' is not a valid floating point value"},
  };
  // With the "C" locale the comma is no decimal sign, which makes "1000,0" a key that cannot be
  // converted.
  ScopedLocale locale("C");
  for (const auto& c : cases) {
    TestDatabase db(c.setup);
    CustomerModule module;
    module.Customer.Open();
    try {
      module.Customer.Locate("CustNo", std::string_view(c.key));
      ADD_FAILURE() << c.key;
    } catch (const Exception& failure) {
      EXPECT_EQ(failure.Message(), c.message) << c.setup << " key " << c.key;
      // The expected class follows from the expected message: the two variant texts belong to
      // EVariantError, the others to EConvertError.
      EXPECT_STREQ(failure.ClassName(),
                   c.message == variant || c.message == overflow ? "EVariantError" : "EConvertError");
    }
    // A key that cannot be converted must not close the table.
    EXPECT_TRUE(module.Customer.Active());
  }
  TestDatabase db(kCustomers);
  CustomerModule module;
  module.Customer.Open();
  // Addr is a column of the database table, but the module declares no field for it. Searching is
  // by declared field, so the column is not found.
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.Customer.Locate("Addr", 1); }), "Customer: Field 'Addr' not found");
}

// The message of a failed Customer.Open, which must leave the table closed.
std::string CustomerOpenFailure(CustomerModule& module) {
  // This text stays if Open succeeds; the table is then active, and the check below fails as well.
  // Failures other than EDatabaseError are left to reach the test.
  std::string message = "(no failure)";
  try {
    module.Customer.Open();
  } catch (const EDatabaseError& failure) {
    message = failure.Message();
  }
  EXPECT_FALSE(module.Customer.Active()) << message;
  return message;
}

TEST(Table, OpenFailures) {
  struct Case {
    std::string setup;
    const char* message;
  };
  // The messages also fix the order of the checks. In the second case both the index and the
  // column Company are missing, and the index is what gets reported. A descending index does not
  // serve. The last three cases pair a declared field with a column of another kind: VARCHAR or
  // INTEGER against a float field, MEMO against a string field.
  const Case cases[] = {
      {"CREATE TABLE other(x);", "Table does not exist\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB"},
      {"CREATE TABLE customer(CustNo REAL, Name TEXT); CREATE INDEX c ON customer(Name);",
       "Customer: No index for fields 'Company'"},
      {"CREATE TABLE customer(CustNo REAL, Company TEXT); CREATE INDEX c ON customer(Company DESC);",
       "Customer: No index for fields 'Company'"},
      {"CREATE TABLE customer(Number REAL, Company TEXT); CREATE INDEX c ON customer(Company);",
       "Customer: Field 'CustNo' not found"},
      {"CREATE TABLE customer(CustNo VARCHAR(10), Company TEXT); CREATE INDEX c ON customer(Company);",
       "Customer: Type mismatch for field 'CustNo', expecting: Float actual: String"},
      {"CREATE TABLE customer(CustNo INTEGER, Company TEXT); CREATE INDEX c ON customer(Company);",
       "Customer: Type mismatch for field 'CustNo', expecting: Float actual: Integer"},
      {"CREATE TABLE customer(CustNo REAL, Company MEMO); CREATE INDEX c ON customer(Company);",
       "Customer: Type mismatch for field 'Company', expecting: String actual: Memo"},
  };
  for (const Case& c : cases) {
    TestDatabase db(c.setup);
    CustomerModule module;
    EXPECT_EQ(CustomerOpenFailure(module), c.message) << c.setup;
  }
}

TEST(Table, FieldsNamedLikeTheRowidBindOnlyToAColumnOfThatName) {
  struct Case {
    const char* setup;
    const char* field;
    const char* result;  // the field's text, or the failure
  };
  // SQLite answers to rowid, oid and _rowid_ even when no column has that name, so merely trying
  // the name in a query would bind the field to the hidden number. The first three cases must fail
  // instead, also where EmpNo is itself the rowid. In the fourth, the real column holds 42 while
  // the hidden rowid is 1, so "42" proves which one was read.
  const Case cases[] = {
      {"CREATE TABLE t(Company TEXT); INSERT INTO t VALUES ('x');", "rowid", "T: Field 'rowid' not found"},
      {"CREATE TABLE t(Company TEXT); INSERT INTO t VALUES ('x');", "OID", "T: Field 'OID' not found"},
      {"CREATE TABLE t(EmpNo INTEGER PRIMARY KEY, Company TEXT); INSERT INTO t VALUES (5, 'x');", "_rowid_",
       "T: Field '_rowid_' not found"},
      {"CREATE TABLE t(rowid INTEGER, Company TEXT); INSERT INTO t VALUES (42, 'x');", "RowId", "42"},
      {"CREATE TABLE t(oid INTEGER, Company TEXT); INSERT INTO t VALUES (43, 'x');", "oid", "43"},
  };
  for (const Case& c : cases) {
    TestDatabase db(c.setup);
    TSession session{"Session1", {.AutoSessionName = true}};
    TIntegerField field{c.field};
    TStringField company{"Company"};
    TTable table{"T", {.DatabaseName = "DBDEMOS", .TableName = "t"}, {&field, &company}};
    session.Bind(table);
    std::string result;
    try {
      table.Open();
      // Reading stands inside the try block, so the result is either the value or the message of
      // the failed Open.
      result = field.DisplayText();
    } catch (const EDatabaseError& failure) {
      result = failure.Message();
    }
    EXPECT_EQ(result, c.result) << c.setup << " / " << c.field;
  }
}

TEST(Table, OpenPairsKindsOfOneGroup) {
  // MONEY and DOUBLE columns serve a float field, CHAR and TEXT columns a string field. In the
  // second setup the names differ in letter case, and an index on Company2 lies beside the one on
  // Company: a comparison by prefix would take the wrong one.
  const char* setups[] = {
      "CREATE TABLE customer(CustNo MONEY, Company CHAR(30)); CREATE INDEX c ON customer(Company);",
      "CREATE TABLE customer(custno DOUBLE, Company2 TEXT, COMPANY TEXT); CREATE INDEX c ON customer(Company2);"
      "CREATE INDEX c2 ON customer(company);",
  };
  for (const char* setup : setups) {
    // The columns are named because the second setup has three of them; Company2 stays null.
    TestDatabase db(std::string(setup) + "INSERT INTO customer(CustNo, Company) VALUES (2, 'Two');");
    CustomerModule module;
    module.Customer.Open();
    EXPECT_EQ(module.CustomerCompany.AsString(), "Two") << setup;
    EXPECT_EQ(module.CustomerCustNo.AsInteger(), 2) << setup;
  }
}

TEST(Table, DatabaseThatCannotBeReached) {
  {
    TestDatabase db(kCustomers);
    CustomerModule module("NOWHERE");
    EXPECT_EQ(CustomerOpenFailure(module), "Unknown database alias\r\nAlias: NOWHERE\r\nTable: CUSTOMER.DB");
  }
  const std::string missing = "/tmp/talvinor-no-such-dir/dbdemos.sqlite";
  ::setenv("TALVINOR_ALIAS_DBDEMOS", missing.c_str(), 1);
  {
    CustomerModule module;
    const std::string message = CustomerOpenFailure(module);
    EXPECT_EQ(message, "unable to open database file\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB");
    EXPECT_EQ(message.find("/tmp"), std::string::npos);
  }
  const testing_support::TempFolder folder("garbage");
  const std::string garbage = folder / "dbdemos.sqlite";
  std::ofstream(garbage, std::ios::binary) << std::string(4096, 'x');
  ::setenv("TALVINOR_ALIAS_DBDEMOS", garbage.c_str(), 1);
  {
    CustomerModule module;
    EXPECT_EQ(CustomerOpenFailure(module), "file is not a database\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB");
  }
  ::unsetenv("TALVINOR_ALIAS_DBDEMOS");
}

}  // namespace
}  // namespace talvinor
