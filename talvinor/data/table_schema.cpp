#include "data/table_schema.h"

#include <algorithm>

#include "data/text_compare.h"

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

std::vector<const TIndexColumn*> KeyColumns(const TIndexInfo& index) {
  std::vector<const TIndexColumn*> keys;
  for (const TIndexColumn& column : index.columns) {
    if (column.key) keys.push_back(&column);
  }
  return keys;
}

bool Qualifies(const TIndexInfo& index) {
  if (index.partial) return false;
  for (const TIndexColumn* column : KeyColumns(index)) {
    if (column->descending || column->cid == -2) return false;
  }
  return true;
}

// 0 no match, 1 begins with the names, 2 exactly the names.
int MatchFields(const TIndexInfo& index, const std::vector<std::string_view>& names) {
  const std::vector<const TIndexColumn*> keys = KeyColumns(index);
  if (keys.size() < names.size()) return 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!SameText(keys[i]->name, names[i])) return 0;
  }
  return keys.size() == names.size() ? 2 : 1;
}

}  // namespace

std::string_view StoredTableName(std::string_view table_name) noexcept {
  if (table_name.size() > 3 && SameText(table_name.substr(table_name.size() - 3), ".db")) {
    table_name.remove_suffix(3);
  }
  return table_name;
}

TTableSchema ReadTableSchema(const TConnection& connection, std::string_view table_name,
                             const TEngineContext& context) {
  // Plain PRAGMA statements on the stored (quoted) names: their table-valued
  // forms cost several times as much to prepare, and a request pays for
  // every statement it prepares.
  TTableSchema schema;
  {
    TStatement find = connection.Prepare(
        "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = ?1 COLLATE NOCASE", context);
    find.BindText(1, StoredTableName(table_name));
    if (!find.Step()) ThrowEngineError("Table does not exist", context);
    schema.name = std::string(find.ColumnText(0));
  }
  const std::string quoted = QuoteIdentifier(schema.name);

  int primary_columns = 0;
  int integer_key = -1;
  {
    TStatement columns = connection.Prepare("PRAGMA table_info(" + quoted + ")", context);
    while (columns.Step()) {
      TColumnInfo column;
      column.cid = static_cast<int>(columns.ColumnInteger(0));
      column.name = std::string(columns.ColumnText(1));
      column.declared_type = std::string(columns.ColumnText(2));
      if (columns.ColumnInteger(5) != 0) {
        ++primary_columns;
        if (SameText(column.declared_type, "INTEGER")) integer_key = column.cid;
      }
      schema.columns.push_back(std::move(column));
    }
  }

  // The indexes in the order they were made; index_list itself gives the
  // newest first. The primary key of a WITHOUT ROWID table has no entry of
  // its own in the schema.
  std::vector<TIndexInfo> made;
  {
    TStatement list = connection.Prepare("PRAGMA index_list(" + quoted + ")", context);
    while (list.Step()) {
      TIndexInfo index;
      index.name = std::string(list.ColumnText(1));
      index.primary = list.ColumnText(3) == "pk";
      index.partial = list.ColumnInteger(4) != 0;
      made.push_back(std::move(index));
    }
  }
  std::vector<std::string> creation_order;
  if (made.size() > 1) {
    TStatement order = connection.Prepare(
        "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = ?1 ORDER BY rowid", context);
    order.BindText(1, schema.name);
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

  for (TIndexInfo& index : made) {
    TStatement columns = connection.Prepare("PRAGMA index_xinfo(" + QuoteIdentifier(index.name) + ")", context);
    while (columns.Step()) {
      TIndexColumn column;
      column.cid = static_cast<int>(columns.ColumnInteger(1));
      column.name = std::string(columns.ColumnText(2));
      column.descending = columns.ColumnInteger(3) != 0;
      column.collation = std::string(columns.ColumnText(4));
      column.key = columns.ColumnInteger(5) != 0;
      index.columns.push_back(std::move(column));
    }
    // Only a rowid table's index ends with the rowid; in a WITHOUT ROWID
    // table the primary key's columns take its place.
    if (index.primary) {
      schema.without_rowid = true;
      for (const TIndexColumn& column : index.columns) {
        if (column.cid == -1) schema.without_rowid = false;
      }
    }
  }

  // An INTEGER PRIMARY KEY of a rowid table is the rowid itself: its order
  // is the table's own and no index is listed for it.
  if (!schema.without_rowid && primary_columns == 1 && integer_key >= 0) {
    TIndexInfo rowid;
    rowid.primary = true;
    rowid.rowid = true;
    rowid.columns.push_back({integer_key, schema.columns[static_cast<std::size_t>(integer_key)].name, "", false, true});
    schema.indexes.push_back(std::move(rowid));
  }
  for (TIndexInfo& index : made) schema.indexes.push_back(std::move(index));
  return schema;
}

const TIndexInfo* IndexForFields(const TTableSchema& schema, std::string_view index_field_names) {
  const std::vector<std::string_view> names = SplitFieldNames(index_field_names);
  const TIndexInfo* prefix = nullptr;
  for (const TIndexInfo& index : schema.indexes) {
    if (!Qualifies(index)) continue;
    const int match = MatchFields(index, names);
    if (match == 2) return &index;
    if (match == 1 && prefix == nullptr) prefix = &index;
  }
  return prefix;
}

const TIndexInfo* PrimaryIndex(const TTableSchema& schema) noexcept {
  for (const TIndexInfo& index : schema.indexes) {
    if (index.primary) return &index;
  }
  return nullptr;
}

const TIndexInfo* SearchIndex(const TTableSchema& schema, int cid) noexcept {
  for (const TIndexInfo& index : schema.indexes) {
    if (index.partial || index.columns.empty()) continue;
    if (index.columns.front().key && index.columns.front().cid == cid) return &index;
  }
  return nullptr;
}

std::string TOrderTerm::Collated() const {
  return collation.empty() ? expression : expression + " COLLATE " + QuoteIdentifier(collation);
}

TOrder OrderOf(const TTableSchema& schema, const TIndexInfo* index) {
  if (index == nullptr) index = PrimaryIndex(schema);
  TOrder order;
  if (index == nullptr || index->rowid) {
    order.terms.push_back({"rowid", "", false});
    return order;
  }
  // The primary key of a WITHOUT ROWID table is the table itself: its key
  // columns tell the rows apart, and there is no separate index to name.
  const bool table_itself = index->primary && schema.without_rowid;
  if (!table_itself) order.indexed_by = index->name;
  for (const TIndexColumn& column : index->columns) {
    if (table_itself && !column.key) continue;
    TOrderTerm term;
    term.expression = column.cid == -1 ? "rowid" : QuoteIdentifier(column.name);
    if (column.cid != -1) term.collation = column.collation;
    term.descending = column.descending;
    order.terms.push_back(std::move(term));
  }
  return order;
}

std::string OrderByClause(const std::vector<TOrderTerm>& terms) {
  std::string clause;
  for (const TOrderTerm& term : terms) {
    clause += clause.empty() ? " ORDER BY " : ", ";
    clause += term.Collated();
    if (term.descending) clause += " DESC";
  }
  return clause;
}

}  // namespace talvinor
