// Tables over small fixture databases: order, movement, search, failures, sessions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>

#include "base/exceptions.h"
#include "data/session.h"
#include "data/table.h"
#include "support/sample_tables.h"
#include "support/temp_folder.h"
#include "test_database.h"

namespace talvinor {
namespace {

using data_test::ScopedLocale;
using data_test::TestDatabase;

const std::string kCustomerTable = "CREATE TABLE customer(CustNo REAL PRIMARY KEY, Company VARCHAR(30), Addr TEXT);";
const std::string kCustomers = kCustomerTable +
                               "CREATE INDEX ByCompany ON customer(Company);"
                               "INSERT INTO customer VALUES (1002, 'Gamma', 'g'), (1003, 'Alpha', 'a'), "
                               "(1001, 'Beta', 'b');";

// The customer part of the web module: the session, the table, its two fields.
struct CustomerModule {
  explicit CustomerModule(std::string database_name = "DBDEMOS") { Customer.SetDatabaseName(database_name); }

  TSession Session1{"Session1", {.AutoSessionName = true}};
  TFloatField CustomerCustNo{"CustNo"};
  TStringField CustomerCompany{"Company", 30};
  TTable Customer{"Customer",
                  {.DatabaseName = "DBDEMOS",
                   .SessionName = "Session1_2",
                   .TableName = "CUSTOMER.DB",
                   .IndexFieldNames = "Company"},
                  {&CustomerCustNo, &CustomerCompany}};
  bool bound = (Session1.Bind(Customer), true);

  // "Company/CustNo" of the current record and every following one.
  std::vector<std::string> Rest() {
    std::vector<std::string> rows;
    while (!Customer.Eof()) {
      rows.push_back(CustomerCompany.AsString() + "/" + CustomerCustNo.DisplayText());
      Customer.Next();
    }
    return rows;
  }
};

template <typename Failure>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.Message();
  }
  return "(no failure)";
}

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
  module.Customer.Close();
}

TEST(Table, TiesAndLettersFollowTheIndex) {
  struct Case {
    const char* setup;
    std::vector<std::string> order;
  };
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
    EXPECT_EQ(module.Rest(), c.order) << c.setup;
  }
}

TEST(Table, OpenOnAnOpenTableKeepsTheRecord) {
  TestDatabase db(kCustomers);
  CustomerModule module;
  module.Customer.Open();
  module.Customer.Next();
  module.Customer.Open();
  EXPECT_EQ(module.Rest(), (std::vector<std::string>{"Beta/1001", "Gamma/1002"}));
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
  module.Customer.Next();
  EXPECT_TRUE(module.Customer.Eof());
  EXPECT_TRUE(module.CustomerCompany.IsNull());
  EXPECT_EQ(module.CustomerCompany.AsString(), "");
  EXPECT_EQ(module.CustomerCustNo.DisplayText(), "");
  EXPECT_EQ(module.CustomerCustNo.AsInteger(), 0);
  EXPECT_FALSE(module.Customer.Locate("CustNo", 1));
}

TEST(Table, ClosedTableCannotBeRead) {
  TestDatabase db(kCustomers);
  CustomerModule module;
  const std::string closed = "Customer: Dataset is closed";
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.CustomerCompany.AsString(); }), closed);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.Customer.Next(); }), closed);
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.Customer.Locate("CustNo", 1001); }), closed);
  module.Customer.Open();
  module.Customer.Close();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.CustomerCustNo.DisplayText(); }), closed);
}

TEST(Table, LocateByWholeNumberAndText) {
  TestDatabase db(kCustomers + "INSERT INTO customer VALUES (-2.5, 'Minus', ''), (1e20, 'Huge', '');");
  struct Case {
    const char* locale;
    const char* key;  // nullptr: the whole number
    std::int64_t number;
    const char* found;  // nullptr: no match
  };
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
    ScopedLocale locale(c.locale);
    CustomerModule module;
    module.Customer.Open();
    const bool found = c.key != nullptr ? module.Customer.Locate("CustNo", std::string_view(c.key))
                                        : module.Customer.Locate("custno", c.number);
    const std::string label = std::string(c.locale) + " " + (c.key ? c.key : std::to_string(c.number));
    ASSERT_EQ(found, c.found != nullptr) << label;
    if (found) {
      EXPECT_EQ(module.CustomerCompany.AsString(), c.found) << label;
      EXPECT_FALSE(module.Customer.Eof()) << label;
    }
  }
}

TEST(Table, LocateByTextCountsLetterCase) {
  TestDatabase db(kCustomers);
  CustomerModule module;
  module.Customer.Open();
  EXPECT_FALSE(module.Customer.Locate("Company", std::string_view("beta")));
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
  EXPECT_EQ(module.Rest(), (std::vector<std::string>{"Zulu/5"}));
}

TEST(Table, LocateFailures) {
  const std::string variant = "Could not convert variant of type (String) into type (Double)";
  const std::string overflow = "Overflow while converting variant of type (String) into type (Double)";
  // CustNo as primary key: an index whose first field is the key field.
  const std::string indexed = kCustomers;
  const std::string unindexed =
      "CREATE TABLE customer(CustNo REAL, Company VARCHAR(30)); CREATE INDEX c ON customer(Company);"
      "INSERT INTO customer VALUES (1001, 'Beta');";
  const std::string second_field_only = unindexed + "CREATE INDEX cn ON customer(Company, CustNo);";
  const std::string partial = unindexed + "CREATE INDEX p ON customer(CustNo) WHERE CustNo > 0;";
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
      EXPECT_STREQ(failure.ClassName(),
                   c.message == variant || c.message == overflow ? "EVariantError" : "EConvertError");
    }
    EXPECT_TRUE(module.Customer.Active());
  }
  TestDatabase db(kCustomers);
  CustomerModule module;
  module.Customer.Open();
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.Customer.Locate("Addr", 1); }), "Customer: Field 'Addr' not found");
}

// The message of a failed Customer.Open, which must leave the table closed.
std::string CustomerOpenFailure(CustomerModule& module) {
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
      result = field.DisplayText();
    } catch (const EDatabaseError& failure) {
      result = failure.Message();
    }
    EXPECT_EQ(result, c.result) << c.setup << " / " << c.field;
  }
}

TEST(Table, OpenPairsKindsOfOneGroup) {
  const char* setups[] = {
      "CREATE TABLE customer(CustNo MONEY, Company CHAR(30)); CREATE INDEX c ON customer(Company);",
      "CREATE TABLE customer(custno DOUBLE, Company2 TEXT, COMPANY TEXT); CREATE INDEX c ON customer(Company2);"
      "CREATE INDEX c2 ON customer(company);",
  };
  for (const char* setup : setups) {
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

// The marine-life table with its eight declared fields and two text handlers.
struct BioLifeModule {
  TSession Session1{"Session1", {.AutoSessionName = true}};
  TFloatField BioLifeSpeciesNo{"Species No"};
  TStringField BioLifeCategory{"Category", 15};
  TStringField BioLifeCommon_Name{"Common_Name", 30};
  TStringField BioLifeSpeciesName{"Species Name", 40};
  TFloatField BioLifeLengthcm{"Length (cm)"};
  TFloatField BioLifeLength_In{"Length_In"};
  TMemoField BioLifeNotes{"Notes", 50};
  TGraphicField BioLifeGraphic{"Graphic"};
  TTable BioLife{"BioLife",
                 {.DatabaseName = "DBDEMOS", .SessionName = "Session1_2", .TableName = "biolife.db"},
                 {&BioLifeSpeciesNo, &BioLifeCategory, &BioLifeCommon_Name, &BioLifeSpeciesName, &BioLifeLengthcm,
                  &BioLifeLength_In, &BioLifeNotes, &BioLifeGraphic}};
  bool bound = (Session1.Bind(BioLife), true);
};

const std::string kBioLifeTable = testing_support::kBioLifeTable;
const std::string kBioLife =
    kBioLifeTable +
    "INSERT INTO biolife VALUES (90030, 'Wrasse', 'Blue Wrasse', 'Thalassoma', 25, 9.8, 'Bright\r\n<b>fish</b>',"
    " x'0100000104000000424D0000');"
    "INSERT INTO biolife VALUES (7.5, 'Ray', NULL, NULL, NULL, NULL, NULL, NULL);"
    "INSERT INTO biolife VALUES (6.5, 'Eel', 'Moray', NULL, 100, NULL, '', x'');";

TEST(BioLife, DeclaredFieldsInOrderInPrimaryKeyOrder) {
  TestDatabase db(kBioLife);
  ScopedLocale locale("C");
  BioLifeModule module;
  EXPECT_EQ(module.BioLife.Fields().size(), 8u);
  EXPECT_EQ(module.BioLife.FindField("species no"), &module.BioLifeSpeciesNo);
  EXPECT_EQ(module.BioLife.FindField("LENGTH (CM)"), &module.BioLifeLengthcm);
  EXPECT_EQ(module.BioLife.FindField("Length"), nullptr);
  EXPECT_EQ(module.BioLifeGraphic.DisplayLabel(), "Graphic");
  EXPECT_EQ(module.BioLifeNotes.BlobType(), ftMemo);
  EXPECT_EQ(module.BioLifeGraphic.BlobType(), ftGraphic);
  module.BioLife.Open();
  std::vector<std::string> order;
  for (; !module.BioLife.Eof(); module.BioLife.Next()) {
    order.push_back(module.BioLifeSpeciesNo.DisplayText() + " " + std::to_string(module.BioLifeSpeciesNo.AsInteger()));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"6.5 6", "7.5 8", "90030 90030"}));
}

TEST(BioLife, BlobTextsAndHandlers) {
  TestDatabase db(kBioLife);
  ScopedLocale locale("C");
  BioLifeModule module;
  module.BioLife.Open();
  // A value, even an empty one, gives capitals; null does not.
  ASSERT_FALSE(module.BioLife.Locate("Species No", 7));
  ASSERT_TRUE(module.BioLife.Locate("Species No", std::string_view("6.5")));
  EXPECT_EQ(module.BioLifeNotes.DisplayText(), "(MEMO)");
  EXPECT_EQ(module.BioLifeGraphic.EditText(), "(GRAPHIC)");
  ASSERT_TRUE(module.BioLife.Locate("Species No", std::string_view("7.5")));
  EXPECT_EQ(module.BioLifeNotes.DisplayText(), "(Memo)");
  EXPECT_EQ(module.BioLifeGraphic.DisplayText(), "(Graphic)");
  EXPECT_EQ(module.BioLifeCommon_Name.DisplayText(), "");
  EXPECT_EQ(module.BioLifeLengthcm.EditText(), "");
  ASSERT_TRUE(module.BioLife.Locate("Species No", 90030));
  EXPECT_EQ(module.BioLifeNotes.DisplayText(), "(MEMO)");
  EXPECT_EQ(module.BioLifeNotes.AsString(), "Bright\r\n<b>fish</b>");
  EXPECT_EQ(module.BioLifeLength_In.DisplayText(), "9.8");

  std::vector<bool> asked;
  module.BioLifeNotes.OnGetText = [&](TField& sender, std::string& text, bool display_text) {
    EXPECT_EQ(&sender, &module.BioLifeNotes);
    EXPECT_EQ(text, "");
    asked.push_back(display_text);
    text = static_cast<TMemoField&>(sender).AsString();
  };
  module.BioLifeGraphic.OnGetText = [&](TField&, std::string& text, bool) {
    text = "<IMG id=" + std::to_string(module.BioLifeSpeciesNo.AsInteger()) + ">";
  };
  EXPECT_EQ(module.BioLifeNotes.DisplayText(), "Bright\r\n<b>fish</b>");
  EXPECT_EQ(module.BioLifeNotes.EditText(), "Bright\r\n<b>fish</b>");
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
  EXPECT_EQ(module.BioLifeGraphic.DisplayText(), "<IMG id=90030>");
}

TEST(BioLife, SaveStoredBytes) {
  TestDatabase db(kBioLife);
  BioLifeModule module;
  module.BioLife.Open();
  ASSERT_TRUE(module.BioLife.Locate("Species No", 90030));
  TMemoryStream stream;
  stream.Write("abcdef", 6);
  stream.SetPosition(2);
  module.BioLifeGraphic.SaveToStream(stream);
  const std::string expected = std::string("ab") + std::string(
                                                       "\x01\x00\x00\x01\x04\x00\x00\x00"
                                                       "BM\x00\x00",
                                                       12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())),
            expected);
  EXPECT_EQ(stream.Position(), 14);
  EXPECT_EQ(module.BioLifeGraphic.AsBytes().size(), 12u);

  // Null and empty values write nothing: size and position stay.
  for (const char* key : {"7.5", "6.5"}) {
    ASSERT_TRUE(module.BioLife.Locate("Species No", std::string_view(key)));
    stream.SetPosition(3);
    module.BioLifeGraphic.SaveToStream(stream);
    EXPECT_EQ(stream.Size(), 14) << key;
    EXPECT_EQ(stream.Position(), 3) << key;
  }
}

TEST(BioLife, BlobsStayReadableAsTheTableMoves) {
  TestDatabase db(kBioLife);
  BioLifeModule module;
  const std::string picture(
      "\x01\x00\x00\x01\x04\x00\x00\x00"
      "BM\x00\x00",
      12);
  const std::string notes = "Bright\r\n<b>fish</b>";
  // What the current record's blobs hold: "null", or the picture's size and the notes.
  const auto blobs = [&module] {
    if (module.BioLifeGraphic.IsNull()) return std::string("null");
    return std::to_string(module.BioLifeGraphic.AsBytes().size()) + " " + module.BioLifeNotes.AsString();
  };
  module.BioLife.Open();
  EXPECT_EQ(blobs(), "0 ");
  // The last record, found and then passed: its bytes outlive its row.
  ASSERT_TRUE(module.BioLife.Locate("Species No", 90030));
  module.BioLife.Next();
  ASSERT_TRUE(module.BioLife.Eof());
  EXPECT_EQ(module.BioLifeGraphic.AsBytes(), picture);
  EXPECT_EQ(module.BioLifeNotes.AsString(), notes);
  EXPECT_EQ(module.BioLifeGraphic.AsString(), picture);
  // Found, left unread, then moved on from record by record.
  ASSERT_TRUE(module.BioLife.Locate("Species No", std::string_view("6.5")));
  module.BioLife.Next();
  EXPECT_EQ(blobs(), "null");
  module.BioLife.Next();
  EXPECT_FALSE(module.BioLife.Eof());
  EXPECT_EQ(module.BioLifeGraphic.AsBytes(), picture);
  module.BioLife.Next();
  ASSERT_TRUE(module.BioLife.Eof());
  EXPECT_EQ(blobs(), "12 " + notes);
  TMemoryStream stream;
  module.BioLifeGraphic.SaveToStream(stream);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), static_cast<std::size_t>(stream.Size())),
            picture);
  module.BioLife.Close();
  EXPECT_THROW(module.BioLifeGraphic.AsBytes(), EDatabaseError);
}

TEST(BioLife, SaveStoredBytesOfALargePicture) {
  // Larger than the pieces the bytes are copied in, and no two pieces alike.
  std::string picture;
  std::string hex;
  const char* digits = "0123456789ABCDEF";
  for (int i = 0; i < 40000; ++i) {
    const auto byte = static_cast<unsigned char>((i * 7 + i / 256) % 251);
    picture += static_cast<char>(byte);
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  TestDatabase db(kBioLifeTable + "INSERT INTO biolife VALUES (1, 'a', NULL, NULL, NULL, NULL, NULL, x'" + hex + "');");
  BioLifeModule module;
  module.BioLife.Open();
  TMemoryStream stream;
  stream.Write("abc", 3);
  stream.SetPosition(1);
  module.BioLifeGraphic.SaveToStream(stream);
  EXPECT_EQ(stream.Position(), 40001);
  ASSERT_EQ(stream.Size(), 40001);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream.Memory()), 40001), "a" + picture);
  // Saving twice reads the file twice; the record still gives the bytes.
  stream.Clear();
  module.BioLifeGraphic.SaveToStream(stream);
  EXPECT_EQ(stream.Size(), 40000);
  EXPECT_EQ(module.BioLifeGraphic.AsBytes(), picture);
}

TEST(BioLife, MissingOrMismatchedBlobColumn) {
  const std::string columns =
      "CREATE TABLE biolife(\"Species No\" FLOAT, Category VARCHAR(15), Common_Name VARCHAR(30),"
      "\"Species Name\" VARCHAR(40), \"Length (cm)\" FLOAT, Length_In FLOAT, Notes MEMO";
  const struct {
    std::string setup;
    const char* message;
  } cases[] = {
      {columns + ");", "BioLife: Field 'Graphic' not found"},
      {columns + ", Graphic FLOAT);", "BioLife: Type mismatch for field 'Graphic', expecting: Graphic actual: Float"},
      {columns + ", Picture GRAPHIC);", "BioLife: Field 'Graphic' not found"},
  };
  for (const auto& c : cases) {
    TestDatabase db(c.setup);
    BioLifeModule module;
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { module.BioLife.Open(); }), c.message) << c.setup;
    EXPECT_FALSE(module.BioLife.Active());
  }
}

TEST(BioLife, BlobFieldsGiveEveryKindOfStoredValueAsBytes) {
  const std::string rows =
      "INSERT INTO biolife VALUES (1, 'a', NULL, NULL, NULL, NULL, 12, 2.5);"
      "INSERT INTO biolife VALUES (2, 'b', NULL, NULL, NULL, NULL, 'some text', x'00FF41');";
  const std::string rowid_table = kBioLifeTable;
  std::string without_rowid = kBioLifeTable;
  without_rowid.replace(without_rowid.rfind(')'), 1, ") WITHOUT ROWID");
  for (const std::string& table : {rowid_table, without_rowid}) {
    TestDatabase db(table + rows);
    BioLifeModule module;
    module.BioLife.Open();
    EXPECT_EQ(module.BioLifeNotes.AsString(), "12") << table;
    EXPECT_EQ(module.BioLifeGraphic.AsBytes(), "2.5") << table;
    module.BioLife.Next();
    EXPECT_EQ(module.BioLifeNotes.AsString(), "some text") << table;
    EXPECT_EQ(module.BioLifeGraphic.AsBytes(), std::string("\0\xFF"
                                                           "A",
                                                           3))
        << table;
    EXPECT_EQ(module.BioLifeGraphic.DisplayText(), "(GRAPHIC)") << table;
  }
}

TEST(Session, NamesItselfAndBindsItsDatasets) {
  TSession first("Session1", {.AutoSessionName = true});
  TSession second("Session1", {.AutoSessionName = true});
  TSession named("Other", {.SessionName = "Mine"});
  EXPECT_TRUE(first.SessionName().starts_with("Session1_"));
  EXPECT_NE(first.SessionName(), second.SessionName());
  EXPECT_EQ(named.SessionName(), "Mine");

  TTable table("Employee", {.DatabaseName = "DBDEMOS", .SessionName = "Session1_2", .TableName = "employee.db"});
  EXPECT_EQ(table.SessionName(), "Session1_2");
  first.Bind({&table});
  EXPECT_EQ(table.SessionName(), first.SessionName());
  EXPECT_EQ(table.Session(), &first);
  second.Bind(table);
  EXPECT_EQ(table.Session(), &second);

  TTable unbound("Loose", {.DatabaseName = "DBDEMOS", .TableName = "x"});
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { unbound.Open(); }), "Loose: Dataset is not bound to a session");
}

TEST(Session, DatasetsShareOneConnectionUntilTheSessionEnds) {
  auto db = std::make_unique<TestDatabase>(kCustomers + kBioLife);
  auto biolife = std::make_unique<BioLifeModule>();
  CustomerModule module;
  module.Session1.Bind(biolife->BioLife);
  EXPECT_FALSE(module.Session1.Active());
  module.Customer.Open();
  EXPECT_TRUE(module.Session1.Active());
  // The file goes away; the session's connection still reads it.
  ::unlink(db->path().c_str());
  biolife->BioLife.Open();
  EXPECT_EQ(biolife->BioLifeCategory.AsString(), "Eel");
  module.Customer.Close();
  module.Customer.Open();
  EXPECT_EQ(module.CustomerCompany.AsString(), "Alpha");
  db.reset();
  biolife.reset();  // a dataset that goes first leaves the session cleanly
  EXPECT_TRUE(module.Customer.Active());
}

TEST(Session, ItsDatasetsReadOneSnapshotOfTheFile) {
  // The session's read lasts as long as it does: a writer cannot commit
  // meanwhile, and a later session sees what it commits after.
  TestDatabase db(kCustomers);
  CustomerModule module;
  module.Customer.Open();
  EXPECT_EQ(module.Rest(), (std::vector<std::string>{"Alpha/1003", "Beta/1001", "Gamma/1002"}));
  module.Customer.Close();
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db.path().c_str(), &writer), SQLITE_OK);
  const char* insert = "INSERT INTO customer VALUES (1004, 'Aardvark', 'x')";
  EXPECT_EQ(sqlite3_exec(writer, insert, nullptr, nullptr, nullptr), SQLITE_BUSY);
  module.Customer.Open();
  EXPECT_EQ(module.Rest(), (std::vector<std::string>{"Alpha/1003", "Beta/1001", "Gamma/1002"}));
  module.Customer.Close();
  {
    CustomerModule same_time;
    same_time.Customer.Open();
    EXPECT_EQ(same_time.CustomerCompany.AsString(), "Alpha");
  }
  EXPECT_EQ(sqlite3_exec(writer, insert, nullptr, nullptr, nullptr), SQLITE_BUSY);
  sqlite3_close(writer);
}

TEST(Session, ALaterSessionSeesWhatWasCommittedBeforeIt) {
  TestDatabase db(kCustomers);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db.path().c_str(), &writer), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(writer, "INSERT INTO customer VALUES (1004, 'Aardvark', 'x')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(writer);
  CustomerModule later;
  later.Customer.Open();
  EXPECT_EQ(later.CustomerCompany.AsString(), "Aardvark");
}

TEST(Session, EndingTheSessionClosesItsDatasets) {
  TestDatabase db(kCustomers);
  CustomerModule module;
  auto session = std::make_unique<TSession>("Session2", TSessionSettings{.AutoSessionName = true});
  session->Bind(module.Customer);
  module.Customer.Open();
  session.reset();
  EXPECT_FALSE(module.Customer.Active());
  EXPECT_EQ(module.Customer.Session(), nullptr);
}

}  // namespace
}  // namespace talvinor
