#pragma once
// A prepared SQLite statement: the cursor under every dataset.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/engine_error.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace talvinor {

// Owns a copy of one SQLite value (kept across steps of the statement it came from).
struct TValueDeleter {
  void operator()(sqlite3_value* value) const noexcept;
};
using TValuePtr = std::unique_ptr<sqlite3_value, TValueDeleter>;

// One prepared statement over a connection that must outlive it. Every failure
// is an EDBEngineError carrying the context given at preparation.
class TStatement {
 public:
  // Prepares the first statement of sql on db.
  TStatement(sqlite3* db, std::string_view sql, TEngineContext context);
  TStatement(TStatement&&) noexcept = default;
  TStatement& operator=(TStatement&&) noexcept = default;
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  ~TStatement() = default;

  // Parameters count from 1.
  void BindNull(int index);
  void BindInteger(int index, std::int64_t value);
  void BindFloat(int index, double value);
  void BindText(int index, std::string_view text);
  void BindValue(int index, const sqlite3_value* value);

  // Moves to the next result row; false when there is none (SQLITE_DONE).
  bool Step();

  int ColumnCount() const;
  // Name and declared type of a result column (declared type "" for an expression).
  std::string ColumnName(int column) const;
  std::string ColumnDeclaredType(int column) const;
  // The name, as stored, of the table column a result column reads; nullopt
  // for an expression. The rowid read under none of the table's names is
  // "rowid".
  std::optional<std::string> ColumnOriginName(int column) const;

  // Values of the current row. The view returned by ColumnText and ColumnBlob
  // lives until the next Step or column call on this statement.
  bool ColumnIsNull(int column) const;
  std::int64_t ColumnInteger(int column) const;
  double ColumnFloat(int column) const;
  std::string_view ColumnText(int column) const;
  std::string_view ColumnBlob(int column) const;
  TValuePtr ColumnValue(int column) const;

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* statement) const noexcept;
  };
  void CheckBind(int rc);

  sqlite3* db_;
  TEngineContext context_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

}  // namespace talvinor
