#include "data/internal/table_schema.h"

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "data/alias.h"
#include "data/field_type.h"
#include "data/internal/engine_error.h"
#include "data/internal/table_query.h"
#include "test_database.h"

namespace talvinor {
namespace {

// The context is fixed text handed to connections and schemas. A failure therefore reports
// CUSTOMER.DB, whatever name a test really asked for.
const TEngineContext kContext = {"Alias: DBDEMOS", "Table: CUSTOMER.DB"};

TEST(ColumnType, DeclaredTypesGiveFieldKinds) {
  struct Case {
    const char* declared;
    TFieldType type;
    int size;
  };
  // Case and blanks in a declaration do not matter. A length is kept for strings only:
  // DECIMAL(10,2) gives size 0.
  const Case cases[] = {
      {"INTEGER", ftInteger, 0},
      {"int", ftInteger, 0},
      {"SMALLINT", ftSmallint, 0},
      {"WORD", ftWord, 0},
      {"AUTOINC", ftAutoInc, 0},
      {"FLOAT", ftFloat, 0},
      {"REAL", ftFloat, 0},
      {"DOUBLE", ftFloat, 0},
      {"double precision", ftFloat, 0},
      {"MONEY", ftCurrency, 0},
      {"DATE", ftDate, 0},
      {"TIME", ftTime, 0},
      {"DATETIME", ftDateTime, 0},
      {"TIMESTAMP", ftDateTime, 0},
      {"CHAR(30)", ftString, 30},
      {"VARCHAR(15)", ftString, 15},
      {"varchar ( 40 )", ftString, 40},
      {"TEXT", ftString, 0},
      {"MEMO", ftMemo, 0},
      {"GRAPHIC", ftGraphic, 0},
      {"BLOB", ftBlob, 0},
      // Other names: by SQLite's affinity rules; no type at all reads as text.
      {"BIGINT", ftInteger, 0},
      {"NVARCHAR(12)", ftString, 12},
      {"CLOB", ftString, 0},
      {"BLOBBY", ftBlob, 0},
      {"NUMERIC", ftFloat, 0},
      {"DECIMAL(10,2)", ftFloat, 0},
      {"", ftString, 0},
  };
  for (const Case& c : cases) {
    // Names without a kind of their own are matched by what they contain: BIGINT holds INT and
    // becomes an integer, NVARCHAR(12) holds CHAR and becomes a string of 12, BLOBBY holds BLOB.
    // NUMERIC and DECIMAL match nothing of the sort and end as floats.
    const TColumnType type = ColumnTypeOf(c.declared);
    EXPECT_EQ(type.type, c.type) << c.declared;
    EXPECT_EQ(type.size, c.size) << c.declared;
  }
  EXPECT_EQ(FieldTypeName(ftDateTime), "DateTime");
  EXPECT_EQ(FieldTypeName(ftAutoInc), "AutoInc");
  // Kinds in one group can differ in name: currency goes with float and graphic with memo, but a
  // plain string and a memo stay apart.
  EXPECT_EQ(FieldGroup(ftCurrency), FieldGroup(ftFloat));
  EXPECT_EQ(FieldGroup(ftGraphic), FieldGroup(ftMemo));
  EXPECT_NE(FieldGroup(ftString), FieldGroup(ftMemo));
}

TEST(EngineErrorMessage, ContextLinesOnceWithoutTrailingBreak) {
  EXPECT_EQ(EngineErrorMessage("no such table: ORDERS", 1, {"Alias: DBDEMOS"}),
            "no such table: ORDERS\r\nAlias: DBDEMOS");
  // Context lines are compared without case, so the third one repeats the first and is dropped.
  EXPECT_EQ(EngineErrorMessage("Table does not exist", 0, {"Alias: DBDEMOS", "Table: x", "alias: dbdemos"}),
            "Table does not exist\r\nAlias: DBDEMOS\r\nTable: x");
  // Without a message the code stands in for it, in hexadecimal with at least four digits: 14
  // becomes 000E.
  EXPECT_EQ(EngineErrorMessage("", 0x2A0B, {"Alias: DBDEMOS"}), "2A0B\r\nAlias: DBDEMOS");
  EXPECT_EQ(EngineErrorMessage("", 14, {}), "000E");
  // The message itself counts as a line already written, so an equal context line is not added.
  EXPECT_EQ(EngineErrorMessage("Alias: DBDEMOS", 1, {"ALIAS: DBDEMOS"}), "Alias: DBDEMOS");
}

TEST(TableSchema, TableNamesMatchWithoutCaseAndDbSuffix) {
  data_test::TestDatabase db(
      "CREATE TABLE customer(CustNo REAL PRIMARY KEY, Company VARCHAR(30));"
      "CREATE TABLE \"odd\"\"name\"(x);"
      "CREATE VIEW seen AS SELECT * FROM customer;");
  const TConnection connection(db.path(), kContext);
  for (const char* name : {"CUSTOMER.DB", "customer.db", "Customer", "customer.Db"}) {
    // The schema looks the table up as it is constructed; the unknown names further down already
    // fail at this step.
    TTableSchema schema(connection, name, kContext);
    const std::vector<TColumnInfo> columns = schema.ReadColumns();
    ASSERT_EQ(columns.size(), 2u) << name;
    EXPECT_EQ(columns[1].name, "Company");
    EXPECT_EQ(columns[1].declared_type, "VARCHAR(30)");
    ASSERT_NE(schema.PrimaryKeyIndex(), nullptr) << name;
    // A REAL primary key is not the rowid, so SQLite backs it with an index of its own, under this
    // generated name.
    EXPECT_EQ(schema.PrimaryKeyIndex()->name, "sqlite_autoindex_customer_1") << name;
  }
  // The table's name holds one double quote, written doubled in the SQL above. It is found in
  // other case and with the suffix, so the lookup has to quote it properly.
  TTableSchema odd(connection, "ODD\"NAME.db", kContext);
  ASSERT_EQ(odd.ReadColumns().size(), 1u);
  EXPECT_EQ(odd.ReadColumns()[0].name, "x");
  // Only a whole ".db" suffix is cut off, which leaves nothing of ".db" itself. Views and SQLite's
  // own schema tables are refused as if they did not exist.
  for (const char* name : {"customer.dbx", "customers", ".db", "", "seen", "sqlite_schema", "SQLITE_MASTER.db"}) {
    try {
      TTableSchema schema(connection, name, kContext);
      ADD_FAILURE() << name;
    } catch (const EDBEngineError& e) {
      EXPECT_EQ(e.Message(), "Table does not exist\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB") << name;
    }
  }
}

TEST(TableSchema, IndexForCompany) {
  struct Case {
    const char* indexes;
    const char* chosen;  // nullptr: none qualifies
  };
  // An index qualifies when it starts with the field, as a plain ascending column, and covers all
  // rows. Descending, expression and partial indexes are out, while another collation is accepted.
  // An index on just this field beats a longer one even if it was created later, as in the second
  // case. Between equals the older one wins.
  const Case cases[] = {
      {"CREATE INDEX c ON customer(Company)", "c"},
      {"CREATE INDEX cn ON customer(Company, CustNo); CREATE INDEX c ON customer(company)", "c"},
      {"CREATE INDEX cn ON customer(Company, CustNo)", "cn"},
      {"CREATE INDEX first ON customer(Company); CREATE INDEX second ON customer(Company)", "first"},
      {"CREATE INDEX d ON customer(Company DESC); CREATE INDEX n ON customer(Company COLLATE NOCASE)", "n"},
      {"CREATE INDEX d ON customer(Company DESC)", nullptr},
      {"CREATE INDEX e ON customer(lower(Company))", nullptr},
      {"CREATE INDEX p ON customer(Company) WHERE CustNo > 0", nullptr},
      {"CREATE INDEX nc ON customer(CustNo, Company)", nullptr},
      {"CREATE INDEX a ON customer(Addr)", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    data_test::TestDatabase db(std::string("CREATE TABLE customer(CustNo REAL PRIMARY KEY, Company VARCHAR(30), "
                                           "Addr TEXT);") +
                               c.indexes);
    const TConnection connection(db.path(), kContext);
    TTableSchema schema(connection, "CUSTOMER.DB", kContext);
    const TIndexInfo* index = IndexForFields(schema, "Company");
    if (c.chosen == nullptr) {
      EXPECT_EQ(index, nullptr) << c.indexes;
    } else {
      ASSERT_NE(index, nullptr) << c.indexes;
      EXPECT_EQ(index->name, c.chosen) << c.indexes;
    }
  }
  // An index that SQLite makes for a UNIQUE constraint counts like a created one.
  data_test::TestDatabase unique("CREATE TABLE customer(CustNo REAL, Company TEXT UNIQUE)");
  const TConnection connection(unique.path(), kContext);
  TTableSchema schema(connection, "customer", kContext);
  ASSERT_NE(IndexForFields(schema, "Company"), nullptr);
  EXPECT_EQ(IndexForFields(schema, "Company")->name, "sqlite_autoindex_customer_1");
  // For two fields an index must begin with both; the one on Company alone is not enough.
  EXPECT_EQ(IndexForFields(schema, "Company;CustNo"), nullptr);
}

TEST(TableSchema, IndexForFieldsAmongPrimaryKeys) {
  struct Case {
    const char* table;
    const char* fields;
    const char* chosen;  // "rowid" for the INTEGER PRIMARY KEY, nullptr for none
    const char* order;   // its ORDER BY
  };
  // A primary key that starts with the wanted field is preferred to a created index on it. When
  // the key starts with another field, as in the third case, the created index is taken. "rowid"
  // is found as a field only if a column bears that name, and a list of the INTEGER PRIMARY KEY
  // plus another column has no index.
  const Case cases[] = {
      {"CREATE TABLE t(Company TEXT PRIMARY KEY, CustNo REAL); CREATE INDEX c ON t(Company)", "Company",
       "sqlite_autoindex_t_1", " ORDER BY \"Company\" COLLATE \"BINARY\", rowid"},
      {"CREATE TABLE t(Company INTEGER PRIMARY KEY, CustNo REAL); CREATE INDEX c ON t(Company)", "company", "rowid",
       " ORDER BY rowid"},
      {"CREATE TABLE t(CustNo REAL, Company TEXT, PRIMARY KEY(CustNo, Company)); CREATE INDEX c ON t(Company)",
       "Company", "c", " ORDER BY \"Company\" COLLATE \"BINARY\", rowid"},
      {"CREATE TABLE t(CustNo REAL, Company TEXT, PRIMARY KEY(CustNo, Company))", "CustNo", "sqlite_autoindex_t_1",
       " ORDER BY \"CustNo\" COLLATE \"BINARY\", \"Company\" COLLATE \"BINARY\", rowid"},
      {"CREATE TABLE t(Company TEXT, CustNo REAL, PRIMARY KEY(Company, CustNo)) WITHOUT ROWID", "Company",
       "sqlite_autoindex_t_1", " ORDER BY \"Company\" COLLATE \"BINARY\", \"CustNo\" COLLATE \"BINARY\""},
      {"CREATE TABLE t(EmpNo INTEGER PRIMARY KEY, Company TEXT)", "rowid", nullptr, ""},
      {"CREATE TABLE t(EmpNo INTEGER PRIMARY KEY, Company TEXT)", "EmpNo;Company", nullptr, ""},
      {"CREATE TABLE t(rowid INTEGER, Company TEXT); CREATE INDEX r ON t(rowid)", "ROWID", "r",
       " ORDER BY \"rowid\" COLLATE \"BINARY\", rowid"},
  };
  for (const Case& c : cases) {
    data_test::TestDatabase db(c.table);
    const TConnection connection(db.path(), kContext);
    TTableSchema schema(connection, "t", kContext);
    const TIndexInfo* index = IndexForFields(schema, c.fields);
    if (c.chosen == nullptr) {
      EXPECT_EQ(index, nullptr) << c.table << " / " << c.fields;
      continue;
    }
    ASSERT_NE(index, nullptr) << c.table << " / " << c.fields;
    // An INTEGER PRIMARY KEY has no separate index in SQLite, so the result marks it with a flag
    // instead of a name to compare.
    EXPECT_EQ(index->rowid ? "rowid" : index->name, c.chosen) << c.table << " / " << c.fields;
    // The trailing rowid settles the order of rows whose indexed values are equal. A WITHOUT ROWID
    // table has no such column and its primary key is already unique, so there the term is
    // missing.
    EXPECT_EQ(OrderByClause(OrderOf(schema, index).terms), c.order) << c.table << " / " << c.fields;
  }
}

TEST(TableSchema, OrdersAndSearchIndexes) {
  struct Case {
    const char* table;
    const char* own_order;   // ORDER BY of the table's own order
    const char* own_index;   // its INDEXED BY
    bool custno_searchable;  // an index whose first field is CustNo
  };
  // A table's own order follows its primary key, with the key's collation and direction, and falls
  // back to the rowid. An index is named only where the key has one apart from the table: not for
  // the rowid and not for WITHOUT ROWID tables.
  const Case cases[] = {
      {"CREATE TABLE t(CustNo REAL, Company TEXT)", " ORDER BY rowid", "", false},
      {"CREATE TABLE t(CustNo INTEGER PRIMARY KEY, Company TEXT)", " ORDER BY rowid", "", true},
      {"CREATE TABLE t(CustNo REAL PRIMARY KEY, Company TEXT)", " ORDER BY \"CustNo\" COLLATE \"BINARY\", rowid",
       "sqlite_autoindex_t_1", true},
      {"CREATE TABLE t(Company TEXT, CustNo REAL, PRIMARY KEY(Company COLLATE NOCASE DESC, CustNo))",
       " ORDER BY \"Company\" COLLATE \"NOCASE\" DESC, \"CustNo\" COLLATE \"BINARY\", rowid", "sqlite_autoindex_t_1",
       false},
      {"CREATE TABLE t(CustNo REAL PRIMARY KEY, Company TEXT) WITHOUT ROWID", " ORDER BY \"CustNo\" COLLATE \"BINARY\"",
       "", true},
      {"CREATE TABLE t(CustNo REAL, Company TEXT); CREATE INDEX p ON t(CustNo) WHERE CustNo > 5", " ORDER BY rowid", "",
       false},
      {"CREATE TABLE t(CustNo REAL, Company TEXT); CREATE INDEX i ON t(CustNo DESC, Company)", " ORDER BY rowid", "",
       true},
      {"CREATE TABLE t(Company TEXT, CustNo REAL, PRIMARY KEY(Company, CustNo))",
       " ORDER BY \"Company\" COLLATE \"BINARY\", \"CustNo\" COLLATE \"BINARY\", rowid", "sqlite_autoindex_t_1", false},
      {"CREATE TABLE t(Company TEXT, CustNo REAL, PRIMARY KEY(CustNo, Company)); CREATE INDEX c ON t(Company)",
       " ORDER BY \"CustNo\" COLLATE \"BINARY\", \"Company\" COLLATE \"BINARY\", rowid", "sqlite_autoindex_t_1", true},
  };
  for (const Case& c : cases) {
    data_test::TestDatabase db(c.table);
    const TConnection connection(db.path(), kContext);
    TTableSchema schema(connection, "t", kContext);
    // Passing no index asks for the table's own order.
    const TOrder order = OrderOf(schema, nullptr);
    EXPECT_EQ(OrderByClause(order.terms), c.own_order) << c.table;
    EXPECT_EQ(order.indexed_by, c.own_index) << c.table;
    // Searching asks less than ordering: a descending index on CustNo will do here, though
    // IndexForFields turns descending ones down. A partial index stays excluded, because rows
    // outside its condition would not be found.
    EXPECT_EQ(SearchIndex(schema, "CustNo") != nullptr, c.custno_searchable) << c.table;
  }
}

}  // namespace
}  // namespace talvinor
