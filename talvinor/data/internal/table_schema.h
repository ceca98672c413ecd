#pragma once
// What the engine stores about one table: whether it exists, its indexes and
// their columns, and the orders in which a table can be read.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/field_type.h"
#include "data/internal/connection.h"
#include "data/internal/kept_plans.h"

namespace talvinor {

struct TColumnInfo {
  std::string name;
  std::string declared_type;
  int cid = 0;  // position in the table or the result
  // ColumnTypeOf(declared_type), when a plan that keeps the column worked it out.
  std::optional<TColumnType> type = {};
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
  // Key columns first, then the others; read on first use (TTableSchema::Columns).
  std::vector<TIndexColumn> columns;
  bool columns_read = false;
};

// The stored name a TableName asks for: a trailing ".db" (any case) dropped.
std::string_view StoredTableName(std::string_view table_name) noexcept;

// The schema of one table, read from the engine only as far as it is asked
// for: a page pays for every statement it prepares, so opening a table in
// its primary-key order reads the index list and one index, and an index on
// named fields reads only the indexes that may be it. Refers to the
// connection, which must outlive it; index pointers it hands out live as
// long as it does.
struct TTablePlan;

class TTableSchema {
 public:
  // Checks that the table named table_name (compared without regard to case
  // after StoredTableName) exists, a view not counting. Throws
  // EDBEngineError "Table does not exist" (with context) when it does not,
  // and the engine's failure when the database's schema cannot be read.
  TTableSchema(const TConnection& connection, std::string_view table_name, TEngineContext context);
  TTableSchema(const TTableSchema&) = delete;
  TTableSchema& operator=(const TTableSchema&) = delete;
  ~TTableSchema();

  // The plan (table_query.h) kept under key, null when none is. A schema
  // kept beside a kept connection (TKeptState) keeps plans for the tables
  // opened on it.
  std::shared_ptr<TTablePlan> KeptPlan(const std::string& key) noexcept;
  // Keeps plan under its key, a few at most: the oldest goes first (a table
  // open on it keeps its own share). Throws std::bad_alloc.
  void KeepPlan(std::shared_ptr<TTablePlan> plan);

  // The table's name as statements give it, quoted ("customer" for CUSTOMER.DB;
  // the engine matches it without regard to case).
  const std::string& QuotedName() const noexcept { return quoted_name_; }

  // The table's list of indexes: the primary key first, then the others in
  // the order they were made. An INTEGER PRIMARY KEY is the rowid and has no
  // entry here (RowidKeyIndex). Columns are not read yet.
  const std::vector<TIndexInfo>& Indexes();
  // The columns of index (one this schema handed out), read on first use.
  const std::vector<TIndexColumn>& Columns(const TIndexInfo& index);
  // The primary key's index, nullptr when the primary key is the rowid or
  // there is none.
  const TIndexInfo* PrimaryKeyIndex();
  // The rowid taken as the index of column, when column is the table's
  // INTEGER PRIMARY KEY; nullptr otherwise.
  const TIndexInfo* RowidKeyIndex(std::string_view column);
  // True when column is one of the primary key's columns.
  bool InPrimaryKey(std::string_view column);
  // True for a WITHOUT ROWID table.
  bool WithoutRowid();

  // The table's columns in their order (a statement of its own: only a
  // failure to bind fields needs them).
  std::vector<TColumnInfo> ReadColumns();
  // The declared type of column, asked without a statement; nullopt when the
  // table has no column of that name (the rowid's names included).
  std::optional<std::string> DeclaredType(std::string_view column);
  // The table's name as asked for, unquoted.
  const std::string& Name() const noexcept { return name_; }

 private:
  // Whether column names one of the table's own columns, and if so whether it
  // is in the primary key.
  std::optional<bool> ColumnInPrimaryKey(std::string_view column);

  const TConnection& connection_;
  TEngineContext context_;
  std::string name_;
  std::string quoted_name_;
  bool indexes_read_ = false;
  std::vector<TIndexInfo> indexes_;
  std::optional<TIndexInfo> rowid_key_;
  // One plan per way the program opens the table: 8 at most.
  TKeptPlans<TTablePlan, 8> plans_;
};

// The index that IndexFieldNames (field names joined by ";") selects: the first
// whose key fields are exactly those, else the first whose key fields begin
// with them; descending, expression and partial indexes never qualify.
// nullptr when none does.
const TIndexInfo* IndexForFields(TTableSchema& schema, std::string_view index_field_names);

// The first index (the primary key, also an INTEGER PRIMARY KEY, included)
// whose first key column is column and that holds every row; nullptr when none.
const TIndexInfo* SearchIndex(TTableSchema& schema, std::string_view column);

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
TOrder OrderOf(TTableSchema& schema, const TIndexInfo* index);

}  // namespace talvinor
