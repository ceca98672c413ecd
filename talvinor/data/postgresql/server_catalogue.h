#pragma once
// What the server's catalogue says of the tables a connection can read:
// their columns with the declared types the layer's field kinds come from,
// their indexes, and the stored names that the identifiers of statements
// and settings are matched against with letter case ignored.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/internal/engine_error.h"
#include "data/postgresql/server_link.h"

namespace talvinor {

struct TServerColumn {
  std::string name;  // as stored
  int number = 0;    // the column's number in its table (attnum)
  // The declared type in the layer's names (FLOAT, INTEGER, VARCHAR(30),
  // MONEY, DATETIME, MEMO, GRAPHIC...), from the column's type or domain.
  std::string declared_type;
};

struct TServerIndex {
  std::string name;
  bool primary = false;
  // False for an index with an expression, a WHERE clause or a descending
  // key: it orders no dataset.
  bool usable = true;
  std::vector<int> key_columns;  // the columns' numbers, in key order
};

struct TServerTable {
  unsigned oid = 0;
  std::string name;      // as stored
  bool is_table = true;  // false for a view and the like
  std::vector<TServerColumn> columns;
  // The primary key first, then the others in the order they were made.
  std::vector<TServerIndex> indexes;

  const TServerColumn* ColumnByNumber(int number) const noexcept;
};

// The statements whose results make a catalogue, run within the request's
// snapshot (their text, in order, for a script of their own or after BEGIN).
std::string_view CatalogueScript() noexcept;
// The statement of the mark that tells one server and schema from another:
// with counted, from the count of schema changes the loader's event trigger
// keeps; else from the catalogue's own rows.
std::string_view MarkStatement(bool counted) noexcept;
// The statement whose one value ('t' or 'f') says whether the database
// keeps that count, so that the counted mark may be used.
std::string_view MarkChoiceStatement() noexcept;
// The statement that begins a request's snapshot: repeatable read, read only.
std::string_view BeginStatement() noexcept;

// The declared type, in the layer's names, of a column of the server's type
// typname (a domain's name when the column's type is one) over base_typname
// (the domain's base type, else typname) with typmod.
std::string DeclaredTypeOf(std::string_view typname, std::string_view base_typname, int typmod);

class TServerCatalogue {
 public:
  // Reads the results of CatalogueScript (two: columns, indexes).
  TServerCatalogue(const std::vector<TServerResult>& results, std::size_t first);

  // The table named name (a trailing ".db" dropped, case ignored); nullptr
  // when there is none. Throws EDBEngineError when two stored names differ
  // only by case.
  const TServerTable* FindTable(std::string_view table_name, const TEngineContext& context) const;
  const TServerTable* TableByOid(unsigned oid) const noexcept;
  // The stored name of column of table (case ignored), nullopt when none;
  // throws when two stored names differ only by case.
  const TServerColumn* FindColumn(const TServerTable& table, std::string_view column,
                                  const TEngineContext& context) const;

  // sql with every "?" marker made "$1", "$2"... and every identifier that
  // names a stored table or column (case ignored, quoted or not) written as
  // the stored name, quoted; keywords and function names stay. Throws when
  // an identifier matches two stored names that differ only by case.
  std::string Rewrite(std::string_view sql, const TEngineContext& context) const;

 private:
  struct TName {
    std::string upper;  // the name in capitals, for matching
    std::string stored;
    bool ambiguous = false;
    std::string other;  // another stored name with the same capitals
  };
  const TName* FindName(std::string_view name) const noexcept;
  void AddName(const std::string& stored);

  std::vector<TServerTable> tables_;
  std::vector<TName> names_;  // sorted by upper
};

}  // namespace talvinor
