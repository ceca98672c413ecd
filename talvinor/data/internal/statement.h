#pragma once
// A prepared SQLite statement: the cursor under every dataset.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/internal/engine_error.h"

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace talvinor {

// Owns a copy of one SQLite value (kept across steps of the statement it came from).
struct TValueDeleter {
  void operator()(sqlite3_value* value) const noexcept;
};
using TValuePtr = std::unique_ptr<sqlite3_value, TValueDeleter>;

class TStatementPool;

// One prepared statement over a connection that must outlive it. Every failure
// is an EDBEngineError carrying the context given at preparation.
class TStatement {
 public:
  // Prepares the first statement of sql on db; with pool, takes an idle
  // statement of the same text from it when it has one, and gives the
  // statement back to it in place of finalizing it. The pool must outlive
  // the statement.
  TStatement(sqlite3* db, std::string_view sql, TEngineContext context, TStatementPool* pool = nullptr);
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
  // The engine's own value of column in the current row, without a copy,
  // for a reader that asks it several questions (its type, then its number
  // or text) through sqlite3_value_type and its kin: one call to find it in
  // place of one per question. Never null (a null value for a column out of
  // range); lives until the next Step.
  sqlite3_value* RowValue(int column) const;

 private:
  struct Finalizer {
    TStatementPool* pool = nullptr;
    void operator()(sqlite3_stmt* statement) const noexcept;
  };
  void CheckBind(int rc);

  sqlite3* db_;
  TEngineContext context_;
  std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

// The idle prepared statements of one connection, for a connection that
// serves many requests: preparing a statement costs more than most of its
// reads. A statement comes back reset with its parameters cleared, as if
// prepared anew; one whose reset fails is finalized. Keeps a few dozen at
// most. Must be destroyed before the connection closes, and after every
// statement that came from it.
class TStatementPool {
 public:
  TStatementPool() = default;
  TStatementPool(const TStatementPool&) = delete;
  TStatementPool& operator=(const TStatementPool&) = delete;
  ~TStatementPool();

  // An idle statement whose text is sql, taken out of the pool; null when
  // there is none.
  sqlite3_stmt* Take(std::string_view sql) noexcept;
  // Keeps statement for a later Take (or finalizes it).
  void Give(sqlite3_stmt* statement) noexcept;

 private:
  std::vector<sqlite3_stmt*> idle_;
};

}  // namespace talvinor
