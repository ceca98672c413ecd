#pragma once
// The statements a table reads its records with, in its order.
#include <cstddef>
#include <string>
#include <vector>

#include "data/table_schema.h"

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

}  // namespace talvinor
