#include "data/internal/table_schema.h"

#include <algorithm>

#include "base/letter_case.h"
#include "data/internal/table_query.h"
#include "data/internal/trim_blanks.h"

namespace talvinor {
namespace {

std::vector<std::string_view> SplitFieldNames(std::string_view names) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t semicolon = names.find(';');
    parts.push_back(TrimBlanks(names.substr(0, semicolon)));
    if (semicolon == std::string_view::npos) break;
    names.remove_prefix(semicolon + 1);
  }
  return parts;
}

std::vector<const TIndexColumn*> KeyColumns(const std::vector<TIndexColumn>& columns) {
  std::vector<const TIndexColumn*> keys;
  for (const TIndexColumn& column : columns) {
    if (column.key) keys.push_back(&column);
  }
  return keys;
}

bool Qualifies(const std::vector<TIndexColumn>& columns) {
  for (const TIndexColumn* column : KeyColumns(columns)) {
    if (column->descending || column->cid == -2) return false;
  }
  return true;
}

// 0 no match, 1 begins with the names, 2 exactly the names.
int MatchFields(const std::vector<TIndexColumn>& columns, const std::vector<std::string_view>& names) {
  const std::vector<const TIndexColumn*> keys = KeyColumns(columns);
  if (keys.size() < names.size()) return 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!SameText(keys[i]->name, names[i])) return 0;
  }
  return keys.size() == names.size() ? 2 : 1;
}

// The names the engine gives the rowid when no column bears them.
bool IsRowidName(std::string_view name) {
  return SameText(name, "rowid") || SameText(name, "oid") || SameText(name, "_rowid_");
}

}  // namespace

std::string_view StoredTableName(std::string_view table_name) noexcept {
  if (table_name.size() > 3 && SameText(table_name.substr(table_name.size() - 3), ".db")) {
    table_name.remove_suffix(3);
  }
  return table_name;
}

TTableSchema::TTableSchema(const TConnection& connection, std::string_view table_name, TEngineContext context)
    : connection_(connection),
      context_(std::move(context)),
      name_(StoredTableName(table_name)),
      quoted_name_(QuoteIdentifier(name_)) {
  if (name_.empty() || !connection_.HasTable(name_, context_)) ThrowEngineError("Table does not exist", context_);
}

TTableSchema::~TTableSchema() = default;

std::shared_ptr<TTablePlan> TTableSchema::KeptPlan(const std::string& key) noexcept { return plans_.Find(key); }

void TTableSchema::KeepPlan(std::shared_ptr<TTablePlan> plan) { plans_.Keep(std::move(plan)); }

const std::vector<TIndexInfo>& TTableSchema::Indexes() {
  if (indexes_read_) return indexes_;
  // Plain PRAGMA statements on the quoted name: their table-valued forms cost
  // several times as much to prepare.
  std::vector<TIndexInfo> made;
  {
    TStatement list = connection_.Prepare("PRAGMA index_list(" + quoted_name_ + ")", context_);
    while (list.Step()) {
      TIndexInfo index;
      index.name = std::string(list.ColumnText(1));
      index.primary = list.ColumnText(3) == "pk";
      index.partial = list.ColumnInteger(4) != 0;
      made.push_back(std::move(index));
    }
  }
  // index_list gives the newest first, mostly; the order the others were
  // made in matters only between two or more of them. The primary key of a
  // WITHOUT ROWID table has no entry of its own in the schema.
  const auto others = std::count_if(made.begin(), made.end(), [](const TIndexInfo& index) { return !index.primary; });
  std::vector<std::string> creation_order;
  if (others > 1) {
    TStatement order = connection_.Prepare(
        "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 COLLATE NOCASE ORDER BY rowid",
        context_);
    order.BindText(1, name_);
    while (order.Step()) creation_order.emplace_back(order.ColumnText(0));
  }
  const auto rank = [&creation_order](const TIndexInfo& index) {
    if (index.primary) return -1;
    for (std::size_t i = 0; i < creation_order.size(); ++i) {
      if (creation_order[i] == index.name) return static_cast<int>(i);
    }
    return static_cast<int>(creation_order.size());
  };
  std::stable_sort(made.begin(), made.end(),
                   [&rank](const TIndexInfo& a, const TIndexInfo& b) { return rank(a) < rank(b); });
  indexes_ = std::move(made);
  indexes_read_ = true;
  return indexes_;
}

const std::vector<TIndexColumn>& TTableSchema::Columns(const TIndexInfo& index) {
  if (index.columns_read) return index.columns;
  // Every index this schema hands out without its columns is one of its list.
  TIndexInfo& own = indexes_[static_cast<std::size_t>(&index - indexes_.data())];
  TStatement columns = connection_.Prepare("PRAGMA index_xinfo(" + QuoteIdentifier(own.name) + ")", context_);
  // Read whole or not at all: a schema outlives a failed read.
  std::vector<TIndexColumn> read;
  while (columns.Step()) {
    TIndexColumn column;
    column.cid = static_cast<int>(columns.ColumnInteger(1));
    column.name = std::string(columns.ColumnText(2));
    column.descending = columns.ColumnInteger(3) != 0;
    column.collation = std::string(columns.ColumnText(4));
    column.key = columns.ColumnInteger(5) != 0;
    read.push_back(std::move(column));
  }
  own.columns = std::move(read);
  own.columns_read = true;
  return own.columns;
}

const TIndexInfo* TTableSchema::PrimaryKeyIndex() {
  for (const TIndexInfo& index : Indexes()) {
    if (index.primary) return &index;
  }
  return nullptr;
}

bool TTableSchema::WithoutRowid() {
  // Only a rowid table's index ends with the rowid; in a WITHOUT ROWID table
  // the primary key's columns take its place. A table without a primary key
  // index has a rowid.
  const TIndexInfo* primary = PrimaryKeyIndex();
  if (primary == nullptr) return false;
  const std::vector<TIndexColumn>& columns = Columns(*primary);
  return std::none_of(columns.begin(), columns.end(), [](const TIndexColumn& column) { return column.cid == -1; });
}

std::optional<bool> TTableSchema::ColumnInPrimaryKey(std::string_view column) {
  if (IsRowidName(column)) {
    // The engine would answer for the rowid itself; only a column that bears
    // the name is one of the table's own.
    const std::vector<TColumnInfo> columns = ReadColumns();
    if (std::none_of(columns.begin(), columns.end(),
                     [column](const TColumnInfo& info) { return SameText(info.name, column); })) {
      return std::nullopt;
    }
  }
  const std::optional<TConnection::TColumnMetadata> metadata = connection_.ColumnMetadata(name_, column, context_);
  if (!metadata) return std::nullopt;
  return metadata->primary_key;
}

std::optional<std::string> TTableSchema::DeclaredType(std::string_view column) {
  if (IsRowidName(column)) return std::nullopt;
  std::optional<TConnection::TColumnMetadata> metadata = connection_.ColumnMetadata(name_, column, context_);
  if (!metadata) return std::nullopt;
  return std::move(metadata->declared_type);
}

bool TTableSchema::InPrimaryKey(std::string_view column) {
  if (const TIndexInfo* primary = PrimaryKeyIndex(); primary != nullptr && primary->columns_read) {
    for (const TIndexColumn* key : KeyColumns(primary->columns)) {
      if (key->cid >= 0 && SameText(key->name, column)) return true;
    }
    return false;
  }
  return ColumnInPrimaryKey(column).value_or(false);
}

const TIndexInfo* TTableSchema::RowidKeyIndex(std::string_view column) {
  if (rowid_key_) return SameText(rowid_key_->columns.front().name, column) ? &*rowid_key_ : nullptr;
  // A rowid table's primary key without an index of its own is its INTEGER
  // PRIMARY KEY: the rowid under a column's name. Its order is the table's
  // own and no index is listed for it.
  if (PrimaryKeyIndex() != nullptr || !ColumnInPrimaryKey(column).value_or(false)) return nullptr;
  TIndexInfo rowid;
  rowid.primary = true;
  rowid.rowid = true;
  rowid.columns.push_back({-1, std::string(column), "", false, true});
  rowid.columns_read = true;
  rowid_key_ = std::move(rowid);
  return &*rowid_key_;
}

std::vector<TColumnInfo> TTableSchema::ReadColumns() {
  std::vector<TColumnInfo> columns;
  TStatement info = connection_.Prepare("PRAGMA table_info(" + quoted_name_ + ")", context_);
  while (info.Step()) {
    TColumnInfo column;
    column.cid = static_cast<int>(info.ColumnInteger(0));
    column.name = std::string(info.ColumnText(1));
    column.declared_type = std::string(info.ColumnText(2));
    columns.push_back(std::move(column));
  }
  return columns;
}

const TIndexInfo* IndexForFields(TTableSchema& schema, std::string_view index_field_names) {
  const std::vector<std::string_view> names = SplitFieldNames(index_field_names);
  if (names.size() == 1) {
    if (const TIndexInfo* rowid = schema.RowidKeyIndex(names.front())) return rowid;
  }
  const TIndexInfo* prefix = nullptr;
  for (const TIndexInfo& index : schema.Indexes()) {
    if (index.partial) continue;
    // The primary key can only begin with the first name when that is one of
    // its columns; asking costs less than reading the index.
    if (index.primary && !schema.InPrimaryKey(names.front())) continue;
    const std::vector<TIndexColumn>& columns = schema.Columns(index);
    if (!Qualifies(columns)) continue;
    const int match = MatchFields(columns, names);
    if (match == 2) return &index;
    if (match == 1 && prefix == nullptr) prefix = &index;
  }
  return prefix;
}

const TIndexInfo* SearchIndex(TTableSchema& schema, std::string_view column) {
  if (const TIndexInfo* rowid = schema.RowidKeyIndex(column)) return rowid;
  for (const TIndexInfo& index : schema.Indexes()) {
    if (index.partial) continue;
    if (index.primary && !schema.InPrimaryKey(column)) continue;
    const std::vector<TIndexColumn>& columns = schema.Columns(index);
    if (columns.empty()) continue;
    const TIndexColumn& first = columns.front();
    if (first.key && first.cid >= 0 && SameText(first.name, column)) return &index;
  }
  return nullptr;
}

std::string TOrderTerm::Collated() const {
  return collation.empty() ? expression : expression + " COLLATE " + QuoteIdentifier(collation);
}

TOrder OrderOf(TTableSchema& schema, const TIndexInfo* index) {
  if (index == nullptr) index = schema.PrimaryKeyIndex();
  TOrder order;
  if (index == nullptr || index->rowid) {
    order.terms.push_back({"rowid", "", false});
    return order;
  }
  // The primary key of a WITHOUT ROWID table is the table itself: its key
  // columns tell the rows apart, and there is no separate index to name.
  const bool table_itself = index->primary && schema.WithoutRowid();
  if (!table_itself) order.indexed_by = index->name;
  for (const TIndexColumn& column : schema.Columns(*index)) {
    if (table_itself && !column.key) continue;
    TOrderTerm term;
    term.expression = column.cid == -1 ? "rowid" : QuoteIdentifier(column.name);
    if (column.cid != -1) term.collation = column.collation;
    term.descending = column.descending;
    order.terms.push_back(std::move(term));
  }
  return order;
}

}  // namespace talvinor
