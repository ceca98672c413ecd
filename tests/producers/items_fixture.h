#pragma once
// A small table of three items for the producers' tests, with a session and
// a table over it; the table declares no fields, so it shows every column.
#include <string>

#include "data/session.h"
#include "data/table.h"
#include "data/test_database.h"

namespace producers_test {

// Item 1 holds markup, item 2 only nulls beside its number.
inline const std::string kItemsSql =
    "CREATE TABLE items(Id INTEGER PRIMARY KEY, Name VARCHAR(10), Price FLOAT);"
    "INSERT INTO items VALUES (1, 'a<b&c', 2.5), (2, NULL, NULL), (3, 'Gamma', 10);";

struct ItemsTable {
  data_test::TestDatabase db{kItemsSql};
  talvinor::TSession session{"Session1", {.AutoSessionName = true}};
  talvinor::TTable items{"Items", {.DatabaseName = "DBDEMOS", .TableName = "items"}};
  bool bound = (session.Bind(items), true);
};

}  // namespace producers_test
