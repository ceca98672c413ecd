/*
 * Wraps an SQLite statement from preparation through binding and stepping to the reading of
 * columns, and reuses idle ones through a pool. The constructor asks the pool first and prepares
 * only when it has no match; the deleter hands the statement back to the pool, or finalizes it
 * when there is none. Bind and step results pass through one check that adds the statement's
 * context to a failure. Column reads need a current row, so they follow a Step that returned true.
 */
#include "data/internal/statement.h"

#include <sqlite3.h>

#include <limits>

#include "base/exceptions.h"

namespace talvinor {

void TValueDeleter::operator()(sqlite3_value* value) const noexcept { sqlite3_value_free(value); }

void TStatement::Finalizer::operator()(sqlite3_stmt* statement) const noexcept {
  if (pool != nullptr) {
    pool->Give(statement);
  } else {
    sqlite3_finalize(statement);
  }
}

TStatement::TStatement(sqlite3* db, std::string_view sql, TEngineContext context, TStatementPool* pool)
    : db_(db), context_(std::move(context)), statement_(nullptr, Finalizer{pool}) {
  // SQLite takes the length as an int, so a longer text has to be refused before the cast below.
  if (sql.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    ThrowEngineError("Statement too long", context_);
  }
  if (pool != nullptr) {
    statement_.reset(pool->Take(sql));
    // A pooled statement was reset and its bindings cleared when it was given back, so it needs no
    // further preparation.
    if (statement_) return;
  }
  sqlite3_stmt* statement = nullptr;
  CheckEngine(sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr), db_, context_);
  statement_.reset(statement);
  // SQLite reports success with a null statement for text that holds only blanks or comments.
  if (!statement_) ThrowEngineError("Empty statement", context_);
}

void TStatement::CheckBind(int rc) { CheckEngine(rc, db_, context_); }

void TStatement::BindNull(int index) { CheckBind(sqlite3_bind_null(statement_.get(), index)); }

void TStatement::BindInteger(int index, std::int64_t value) {
  CheckBind(sqlite3_bind_int64(statement_.get(), index, value));
}

void TStatement::BindFloat(int index, double value) { CheckBind(sqlite3_bind_double(statement_.get(), index, value)); }

void TStatement::BindText(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy during the call, so the caller's text may go
  // away before the statement is stepped.
  CheckBind(sqlite3_bind_text64(statement_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void TStatement::BindValue(int index, const sqlite3_value* value) {
  CheckBind(sqlite3_bind_value(statement_.get(), index, value));
}

bool TStatement::Step() { return CheckEngine(sqlite3_step(statement_.get()), db_, context_) == SQLITE_ROW; }

int TStatement::ColumnCount() const { return sqlite3_column_count(statement_.get()); }

std::string TStatement::ColumnName(int column) const {
  const char* name = sqlite3_column_name(statement_.get(), column);
  if (name == nullptr) throw EOutOfMemory("Out of memory");
  return name;
}

std::string TStatement::ColumnDeclaredType(int column) const {
  const char* type = sqlite3_column_decltype(statement_.get(), column);
  return type != nullptr ? type : "";
}

std::optional<std::string> TStatement::ColumnOriginName(int column) const {
  const char* name = sqlite3_column_origin_name(statement_.get(), column);
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

bool TStatement::ColumnIsNull(int column) const { return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL; }

std::int64_t TStatement::ColumnInteger(int column) const { return sqlite3_column_int64(statement_.get(), column); }

double TStatement::ColumnFloat(int column) const { return sqlite3_column_double(statement_.get(), column); }

std::string_view TStatement::ColumnText(int column) const {
  // Text first, then its length: the order SQLite asks for.
  const unsigned char* text = sqlite3_column_text(statement_.get(), column);
  const int size = sqlite3_column_bytes(statement_.get(), column);
  if (text == nullptr) {
    // Only a null value has no text; anything else failed to convert.
    if (ColumnIsNull(column)) return {};
    throw EOutOfMemory("Out of memory");
  }
  return {reinterpret_cast<const char*>(text), static_cast<std::size_t>(size)};
}

std::string_view TStatement::ColumnBlob(int column) const {
  // The bytes are asked for before the size, because fetching them may convert the value and so
  // change its length.
  const void* bytes = sqlite3_column_blob(statement_.get(), column);
  const int size = sqlite3_column_bytes(statement_.get(), column);
  if (bytes == nullptr) {
    // A null value and an empty blob have no bytes; anything else failed to convert.
    if (size == 0) return {};
    throw EOutOfMemory("Out of memory");
  }
  return {static_cast<const char*>(bytes), static_cast<std::size_t>(size)};
}

TValuePtr TStatement::ColumnValue(int column) const {
  // The row's own value goes stale at the next step; the duplicate belongs to the returned
  // pointer, whose deleter frees it.
  TValuePtr value(sqlite3_value_dup(sqlite3_column_value(statement_.get(), column)));
  if (!value) throw EOutOfMemory("Out of memory");
  return value;
}

sqlite3_value* TStatement::RowValue(int column) const { return sqlite3_column_value(statement_.get(), column); }

namespace {

// A connection's pool keeps this many idle statements at most.
constexpr std::size_t kMostIdle = 32;

}  // namespace

// Only idle statements are listed here; one that was taken belongs to its TStatement until it is
// given back.
TStatementPool::~TStatementPool() {
  for (sqlite3_stmt* statement : idle_) sqlite3_finalize(statement);
}

sqlite3_stmt* TStatementPool::Take(std::string_view sql) noexcept {
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    const char* text = sqlite3_sql(*it);
    // The texts must match byte for byte, so a query that differs by one blank is prepared on its
    // own.
    if (text != nullptr && sql == text) {
      sqlite3_stmt* statement = *it;
      // Leaving the list hands ownership to the caller, so two cursors open on the same text never
      // share one statement.
      idle_.erase(it);
      return statement;
    }
  }
  return nullptr;
}

void TStatementPool::Give(sqlite3_stmt* statement) noexcept {
  if (statement == nullptr) return;
  // A statement whose last step failed reports it again on reset; it is
  // not kept, whatever its state.
  const bool clean = sqlite3_reset(statement) == SQLITE_OK && sqlite3_clear_bindings(statement) == SQLITE_OK;
  // With 32 statements already idle, the one coming back is finalized and the older ones stay.
  if (!clean || idle_.size() >= kMostIdle) {
    sqlite3_finalize(statement);
    return;
  }
  // Growing the list may throw, and this runs inside a noexcept deleter, where an escaping
  // exception would end the process; the statement is finalized instead, so it does not leak.
  try {
    idle_.push_back(statement);
  } catch (...) {
    sqlite3_finalize(statement);
  }
}

}  // namespace talvinor
