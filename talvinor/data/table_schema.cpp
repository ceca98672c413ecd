#include "data/table_schema.h"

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
  TTableSchema schema;
  {
    TStatement find = connection.Prepare(
        "SELECT name, wr FROM pragma_table_list "
        "WHERE schema = 'main' AND type = 'table' AND name = ?1 COLLATE NOCASE",
        context);
    find.BindText(1, StoredTableName(table_name));
    if (!find.Step()) ThrowEngineError("Table does not exist", context);
    schema.name = std::string(find.ColumnText(0));
    schema.without_rowid = find.ColumnInteger(1) != 0;
  }

  int primary_columns = 0;
  int integer_key = -1;
  {
    TStatement columns = connection.Prepare(
        "SELECT cid, name, type, pk FROM pragma_table_info(?1) ORDER BY cid", context);
    columns.BindText(1, schema.name);
    while (columns.Step()) {
      TColumnInfo column;
      column.cid = static_cast<int>(columns.ColumnInteger(0));
      column.name = std::string(columns.ColumnText(1));
      column.declared_type = std::string(columns.ColumnText(2));
      if (columns.ColumnInteger(3) != 0) {
        ++primary_columns;
        if (SameText(column.declared_type, "INTEGER")) integer_key = column.cid;
      }
      schema.columns.push_back(std::move(column));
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

  TStatement indexes = connection.Prepare(
      "SELECT il.name, il.origin = 'pk', il.partial, ix.cid, ix.name, ix.coll, ix.desc, ix.key "
      "FROM pragma_index_list(?1) AS il JOIN pragma_index_xinfo(il.name) AS ix "
      "LEFT JOIN sqlite_schema AS m ON m.type = 'index' AND m.name = il.name "
      "ORDER BY il.origin = 'pk' DESC, m.rowid, il.name, ix.seqno",
      context);
  indexes.BindText(1, schema.name);
  while (indexes.Step()) {
    const std::string_view name = indexes.ColumnText(0);
    if (schema.indexes.empty() || schema.indexes.back().rowid || schema.indexes.back().name != name) {
      TIndexInfo index;
      index.name = std::string(name);
      index.primary = indexes.ColumnInteger(1) != 0;
      index.partial = indexes.ColumnInteger(2) != 0;
      schema.indexes.push_back(std::move(index));
    }
    TIndexColumn column;
    column.cid = static_cast<int>(indexes.ColumnInteger(3));
    column.name = std::string(indexes.ColumnText(4));
    column.collation = std::string(indexes.ColumnText(5));
    column.descending = indexes.ColumnInteger(6) != 0;
    column.key = indexes.ColumnInteger(7) != 0;
    schema.indexes.back().columns.push_back(std::move(column));
  }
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
