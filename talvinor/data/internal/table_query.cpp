/*
 * Builds the SQL text that reads a table, and the key its plan is kept under; nothing here runs a
 * statement. Every, After and First share SelectList, so their rows begin with the same columns.
 * After turns the place of a found record into a WHERE clause for one term.
 */
#include "data/internal/table_query.h"

namespace talvinor {

std::string OrderByClause(const std::vector<TOrderTerm>& terms) {
  std::string clause;
  for (const TOrderTerm& term : terms) {
    clause += clause.empty() ? " ORDER BY " : ", ";
    clause += term.Collated();
    if (term.descending) clause += " DESC";
  }
  return clause;
}

std::string TTableQuery::SelectList() const {
  if (items.empty()) return "*";
  std::string list;
  for (const std::string& item : items) {
    if (!list.empty()) list += ", ";
    list += item;
  }
  if (with_rowid) list += ", rowid";
  return list;
}

int TTableQuery::Width() const noexcept { return static_cast<int>(items.size()) + (with_rowid ? 1 : 0); }

std::string TTableQuery::From() const {
  std::string from = " FROM " + table;
  if (!order.indexed_by.empty()) from += " INDEXED BY " + QuoteIdentifier(order.indexed_by);
  return from;
}

std::string TTableQuery::Every() const { return "SELECT " + SelectList() + From() + OrderByClause(order.terms); }

std::string TTableQuery::After(std::size_t term, bool after_null) const {
  std::string where;
  // IS rather than =, so that a null bound for an earlier term still matches null. With terms "a"
  // and rowid, term 1 gives: "a" IS ?1 AND rowid > ?2.
  for (std::size_t i = 0; i < term; ++i) {
    where += order.terms[i].Collated() + " IS ?" + std::to_string(i + 1) + " AND ";
  }
  const TOrderTerm& last = order.terms[term];
  const std::string marker = "?" + std::to_string(term + 1);
  // SQLite sorts null below every value: ascending, the other values follow the nulls; descending,
  // the nulls come last, and < alone would drop them.
  if (after_null) {
    where += last.expression + " IS NOT NULL";
  } else if (last.descending) {
    where += "(" + last.Collated() + " < " + marker + " OR " + last.expression + " IS NULL)";
  } else {
    where += last.Collated() + " > " + marker;
  }
  return "SELECT " + SelectList() + From() + " WHERE " + where + OrderByClause(order.terms);
}

std::string TTableQuery::First(const std::string& quoted_column, bool text,
                               const std::vector<TOrderTerm>& search) const {
  std::string sql = "SELECT " + SelectList();
  for (const TOrderTerm& term : order.terms) sql += ", " + term.expression;
  // From() is not used: its INDEXED BY would tie the search to the index of order, and SQLite
  // refuses a statement that cannot use the index named.
  sql += " FROM " + table + " WHERE " + quoted_column + " = ?1";
  if (text) sql += " COLLATE BINARY";
  return sql + OrderByClause(search) + " LIMIT 1";
}

std::string TablePlanKey(const std::string& index_field_names, const std::vector<TField*>& declared) {
  // Each name ends with a zero byte, which no name holds; each kind is one byte.
  std::string key = index_field_names;
  key += '\0';
  for (const TField* field : declared) {
    key += field->FieldName();
    key += '\0';
    key += static_cast<char>(field->DataType());
  }
  return key;
}

}  // namespace talvinor
