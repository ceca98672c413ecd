#pragma once
// The statements a table reads its records with, in its order.
#include <cstddef>
#include <string>
#include <vector>

#include "data/internal/dataset_record.h"
#include "data/internal/table_schema.h"

namespace talvinor {

// "ORDER BY a COLLATE NOCASE, rowid DESC" for the terms.
std::string OrderByClause(const std::vector<TOrderTerm>& terms);

// What a table's statements select and in which order they read: the
// columns of every statement are the same, so that a record reads alike
// from any of them.
struct TTableQuery {
  std::string table;               // the table's name, quoted
  std::vector<std::string> items;  // what is selected for each field; none: every column
  bool with_rowid = false;         // the rowid follows the items
  TOrder order;

  // The items (and the rowid), or "*" when there are none.
  std::string SelectList() const;
  // How many columns SelectList gives (when there are items).
  int Width() const noexcept;
  // Every record in the order.
  std::string Every() const;
  // The records after a found one whose order values are bound to ?1..?n
  // (n = term + 1): equal on the terms before term and after it on term.
  // after_null: the found value of term is null (nothing is bound for it).
  std::string After(std::size_t term, bool after_null) const;
  // The first record whose column equals ?1 in the order of search (text
  // compares with letter case counting), its order values selected after
  // the items.
  std::string First(const std::string& quoted_column, bool text, const std::vector<TOrderTerm>& search) const;

 private:
  std::string From() const;
};

// How a table's statements read one field's column.
struct TFieldRead {
  std::string column;  // the stored column's name
  std::string quoted;  // how the statements name it
  // A blob of a rowid table: selected as its typeof(), its bytes read by
  // the rowid when a page asks for them.
  bool deferred = false;
};

// What opening a table works out from its schema and its fields before it
// reads a row: how each field is read, the statements' select list and
// order, and where the fields are in the rows. Made by the first open; kept
// with a kept schema (TTableSchema::KeepPlan), so that the next open of the
// table with the same index field names and fields takes it as it is: its
// schema is the same, or the connection would have been let go.
struct TTablePlan {
  std::string key;  // TablePlanKey of what it was made for
  std::vector<TFieldRead> reads;
  TTableQuery query;
  std::string every;                 // query.Every()
  std::vector<TColumnInfo> columns;  // what the fields bind to (TDataSetReader::BindFields)
  std::vector<TFieldPlace> places;
  int rowid_column = -1;
  // The searches made so far (TTable::Locate), by the field searched.
  struct TSearch {
    std::size_t position = 0;  // of the field
    bool has_index = false;    // a search index orders it
    std::string sql;
  };
  std::vector<TSearch> searches;
};

// The key of a plan for index_field_names and the declared fields (their
// names and kinds in order; none when the table makes its own).
std::string TablePlanKey(const std::string& index_field_names, const std::vector<TField*>& declared);

}  // namespace talvinor
