#pragma once
// What opening a query works out from its text before it binds a value.
#include <string>
#include <vector>

#include "data/internal/sql_params.h"
#include "data/internal/table_schema.h"

namespace talvinor {

// The statement of a query's text with its markers, and the columns its
// rows have (names and declared types). Made by the first open; kept by a
// connection kept between requests (TKeptState::KeepQueryPlan), so that
// the next open of the same text takes it as it is: the schema the
// columns come from is the same, or the connection would have been let go.
struct TQueryPlan {
  std::string key;  // the query's text
  TMarkedStatement marked;
  std::vector<TColumnInfo> columns;
};

}  // namespace talvinor
