#pragma once
// What the engine stores about one table: its columns, its indexes, and the
// orders in which a table can be read.
#include <string>
#include <string_view>
#include <vector>

#include "data/connection.h"

namespace talvinor {

struct TColumnInfo {
  std::string name;
  std::string declared_type;
  int cid = 0;  // position in the table
};

struct TIndexColumn {
  int cid = 0;  // -1 the rowid, -2 an expression
  std::string name;
  std::string collation;
  bool descending = false;
  bool key = true;  // false for the columns that only tell equal keys apart
};

struct TIndexInfo {
  std::string name;  // "" for the rowid of an INTEGER PRIMARY KEY
  bool primary = false;
  bool partial = false;  // holds only the rows of a WHERE clause
  bool rowid = false;    // the table's own rowid order
  std::vector<TIndexColumn> columns;  // key columns first, then the others
};

struct TTableSchema {
  std::string name;  // as stored
  bool without_rowid = false;
  std::vector<TColumnInfo> columns;
  // The table's list of indexes: the primary key first, then the others in
  // the order they were made.
  std::vector<TIndexInfo> indexes;
};

// The stored name a TableName asks for: a trailing ".db" (any case) dropped.
std::string_view StoredTableName(std::string_view table_name) noexcept;

// Reads the schema of the table named table_name (compared without regard to
// case after StoredTableName). Throws EDBEngineError "Table does not exist"
// (with context) when there is none.
TTableSchema ReadTableSchema(const TConnection& connection, std::string_view table_name,
                             const TEngineContext& context);

// The index that IndexFieldNames (field names joined by ";") selects: the first
// whose key fields are exactly those, else the first whose key fields begin
// with them; descending, expression and partial indexes never qualify.
// nullptr when none does.
const TIndexInfo* IndexForFields(const TTableSchema& schema, std::string_view index_field_names);

// The primary key's index, nullptr when the table has no primary key.
const TIndexInfo* PrimaryIndex(const TTableSchema& schema) noexcept;

// The first index (primary key included) whose first key column is column
// cid and that holds every row; nullptr when none.
const TIndexInfo* SearchIndex(const TTableSchema& schema, int cid) noexcept;

// One term of an ORDER BY; together the terms of an order tell every two rows apart.
struct TOrderTerm {
  std::string expression;  // quoted column or rowid
  std::string collation;   // "" for none
  bool descending = false;

  // expression with its collation: what comparisons and ORDER BY use.
  std::string Collated() const;
};

struct TOrder {
  std::vector<TOrderTerm> terms;
  std::string indexed_by;  // index to read through, "" for none
};

// The order of reading through index; for nullptr the table's own order (its
// primary key, else the rowid).
TOrder OrderOf(const TTableSchema& schema, const TIndexInfo* index);

// "ORDER BY a COLLATE NOCASE, rowid DESC" for the terms.
std::string OrderByClause(const std::vector<TOrderTerm>& terms);

}  // namespace talvinor
