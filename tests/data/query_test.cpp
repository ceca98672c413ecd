// The orders query: its statement, its parameter, its records and failures.
#include "data/query.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "data/session.h"
#include "test_database.h"

namespace talvinor {
namespace {

using data_test::ScopedLocale;
using data_test::TestDatabase;

// OrderNo is an INTEGER PRIMARY KEY and so SQLite's rowid: a plain scan meets 1001 before 1003,
// although 1003 is inserted first. The expected lists below rely on that order.
const char* const kOrders =
    "CREATE TABLE orders(OrderNo INTEGER PRIMARY KEY, CustNo FLOAT, SaleDate DATETIME, ShipDate DATETIME,"
    " Note TEXT);"
    "INSERT INTO orders VALUES (1003, 1001, '1988-04-12 00:00:00', '1988-04-13 14:05:09', ':CustNo');"
    "INSERT INTO orders VALUES (1001, 1001, '1989-01-02 00:00:00', NULL, NULL);"
    "INSERT INTO orders VALUES (1002, 1002, '1990-05-06 00:00:00', NULL, NULL);";

// Members are made in the order they are declared, so the session exists before the query and goes
// away after it.
struct OrdersModule {
  TSession Session1{"Session1", {.AutoSessionName = true}};
  TQuery Query1{"Query1",
                {.DatabaseName = "DBDEMOS",
                 .SessionName = "Session1_2",
                 .SQL = {"SELECT *", "FROM ORDERS", "WHERE", "(CustNo = :CustNo)"},
                 .ParamData = {{"CustNo", ftFloat, ptUnknown}}}};
  // The comma expression runs Bind as part of construction and then yields true. It has to stand
  // after Session1 and Query1, which it uses.
  bool bound = (Session1.Bind(Query1), true);

  // Walks from the current record to the end and leaves the query at Eof, so a caller that wants
  // to test Eof or read a record must do so first.
  std::vector<std::string> OrderNumbers() {
    std::vector<std::string> numbers;
    for (; !Query1.Eof(); Query1.Next()) numbers.push_back(Query1.FieldByName("OrderNo").DisplayText());
    return numbers;
  }
};

TEST(Query, StatementAndParameter) {
  OrdersModule module;
  // Each line of the statement gets a CR LF after it, the last one included.
  EXPECT_EQ(module.Query1.SQLText(), "SELECT *\r\nFROM ORDERS\r\nWHERE\r\n(CustNo = :CustNo)\r\n");
  ASSERT_EQ(module.Query1.Params().size(), 1u);
  const TParam& param = module.Query1.Params()[0];
  EXPECT_EQ(param.Name(), "CustNo");
  EXPECT_EQ(param.DataType(), ftFloat);
  EXPECT_EQ(param.ParamType(), ptUnknown);
  EXPECT_TRUE(param.IsNull());

  // Parameter names match without regard to case. The reference taken above sees the new text, and
  // the address check below shows that ParamByName hands out the same object and not a copy.
  module.Query1.SetParamText("custno", "1001");
  EXPECT_EQ(param.Text(), "1001");
  EXPECT_FALSE(param.IsNull());
  EXPECT_EQ(&module.Query1.ParamByName("CUSTNO"), &param);
  try {
    module.Query1.SetParamText("Name", "x");
    ADD_FAILURE();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(e.Message(), "Query1: Parameter 'Name' not found");
  }
  // FindParam answers an unknown name with nullptr, where SetParamText throws.
  EXPECT_EQ(module.Query1.FindParam("Name"), nullptr);
}

TEST(Query, RecordsOfTheCustomer) {
  TestDatabase db(kOrders);
  struct Case {
    const char* locale;
    // A parameter that was never set is NULL, and in SQL a comparison with NULL is true for no
    // row, so the result is empty rather than an error.
    const char* value;  // nullptr: never set
    std::vector<std::string> orders;
  };
  const Case cases[] = {
      {"C", "1001", {"1001", "1003"}},
      {"C", " 1001.0 ", {"1001", "1003"}},
      {"de_DE.UTF-8", "1001,0", {"1001", "1003"}},
      {"C", "1002", {"1002"}},
      {"C", "1004", {}},
      {"C", nullptr, {}},
  };
  for (const Case& c : cases) {
    // The locale is set before the query opens, since it decides how the parameter text is read:
    // "1001,0" is a number under the German locale, while a test below has it fail under "C".
    ScopedLocale locale(c.locale);
    OrdersModule module;
    if (c.value != nullptr) module.Query1.SetParamText("CustNo", c.value);
    module.Query1.Open();
    // Right after Open, Eof is true just when there are no records. This must be checked before
    // OrderNumbers moves the query to its end.
    EXPECT_EQ(module.Query1.Eof(), c.orders.empty()) << (c.value ? c.value : "null");
    EXPECT_EQ(module.OrderNumbers(), c.orders) << (c.value ? c.value : "null");
  }
}

TEST(Query, FieldsOfTheResultAndTheirTexts) {
  TestDatabase db(kOrders);
  ScopedLocale locale("C");
  OrdersModule module;
  module.Query1.SetParamText("CustNo", "1001");
  module.Query1.Open();
  std::vector<std::string> names;
  for (const TField* field : module.Query1.Fields()) names.push_back(field->FieldName());
  EXPECT_EQ(names, (std::vector<std::string>{"OrderNo", "CustNo", "SaleDate", "ShipDate", "Note"}));
  EXPECT_EQ(module.Query1.FieldByName("CustNo").DataType(), ftFloat);
  EXPECT_EQ(module.Query1.FieldByName("SaleDate").DataType(), ftDateTime);
  // Steps from order 1001 to 1003, the record with both dates and the note filled.
  module.Query1.Next();
  EXPECT_EQ(module.Query1.FieldByName("OrderNo").DisplayText(), "1003");
  // A stored time of midnight is left out of the text; the ShipDate of the same record has
  // 14:05:09 and shows it.
  EXPECT_EQ(module.Query1.FieldByName("SaleDate").DisplayText(), "4/12/1988");
  EXPECT_EQ(module.Query1.FieldByName("ShipDate").DisplayText(), "4/13/1988 2:05:09 PM");
  // The marker inside the stored text was never the query's business.
  EXPECT_EQ(module.Query1.FieldByName("Note").DisplayText(), ":CustNo");
  // Opening an open query keeps its record.
  module.Query1.Open();
  EXPECT_EQ(module.Query1.FieldByName("OrderNo").DisplayText(), "1003");
}

TEST(Query, ParameterThatIsNoNumberFailsAtOpen) {
  TestDatabase db(kOrders);
  ScopedLocale locale("C");
  // One module serves all cases, so a failed Open must leave it closed and ready for the next
  // value.
  OrdersModule module;
  struct Case {
    const char* value;
    const char* message;
  };
  const Case cases[] = {
      {"abc", "Could not convert variant of type (String) into type (Double)"},
      {"", "Could not convert variant of type (String) into type (Double)"},
      {"1001,0", "Could not convert variant of type (String) into type (Double)"},
      {"1e400", "Overflow while converting variant of type (String) into type (Double)"},
  };
  for (const Case& c : cases) {
    // Setting the text accepts any string; the conversion to a number, and so the failure, comes
    // with Open. "1e400" is a well-formed numeral beyond the range of a double, hence its
    // different message.
    module.Query1.SetParamText("CustNo", c.value);
    try {
      module.Query1.Open();
      ADD_FAILURE() << c.value;
    } catch (const EVariantError& e) {
      EXPECT_EQ(e.Message(), c.message) << c.value;
    }
    EXPECT_FALSE(module.Query1.Active()) << c.value;
    EXPECT_TRUE(module.Query1.Fields().empty()) << c.value;
  }
  // After four failures the same query still opens with a good value.
  module.Query1.SetParamText("CustNo", "1002");
  module.Query1.Open();
  EXPECT_EQ(module.OrderNumbers(), (std::vector<std::string>{"1002"}));
}

TEST(Query, EngineFailures) {
  struct Case {
    const char* setup;
    std::vector<std::string> sql;
    const char* message;
  };
  // The first two messages come from the engine and carry the alias line. The third is the query's
  // own: its settings list only CustNo, and a marker in the statement without a matching parameter
  // makes Open fail.
  const Case cases[] = {
      {"CREATE TABLE other(x);",
       {"SELECT *", "FROM ORDERS", "WHERE", "(CustNo = :CustNo)"},
       "no such table: ORDERS\r\nAlias: DBDEMOS"},
      {kOrders, {"DELETE FROM orders"}, "attempt to write a readonly database\r\nAlias: DBDEMOS"},
      {kOrders, {"SELECT * FROM orders WHERE OrderNo = :Other"}, "Query1: Parameter 'Other' not found"},
  };
  for (const Case& c : cases) {
    TestDatabase db(c.setup);
    OrdersModule module;
    module.Query1.SetSQL(c.sql);
    try {
      module.Query1.Open();
      ADD_FAILURE() << c.message;
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
    EXPECT_FALSE(module.Query1.Active());
  }
}

}  // namespace
}  // namespace talvinor
