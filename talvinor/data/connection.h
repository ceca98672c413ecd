#pragma once
// A read-only connection to one SQLite database file.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/memory_stream.h"
#include "data/engine_error.h"
#include "data/statement.h"

struct sqlite3;

namespace talvinor {

// Owns an SQLite connection opened read-only: nothing done through it can
// change the database. Statements prepared on it must be destroyed first.
class TConnection {
 public:
  // Opens the file at path; throws EDBEngineError (with context, never the
  // path) when it cannot be opened, at once and before the engine opens it
  // when it is no regular file (a FIFO, a device, a folder: "The database is
  // not a regular file") or is in WAL mode, which no reader can use without
  // writing -wal and -shm files beside it (the message says how to convert
  // it).
  TConnection(const std::string& path, const TEngineContext& context);
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  ~TConnection() = default;

  TStatement Prepare(std::string_view sql, TEngineContext context) const;

  // Whether the database holds a table named table (letter case ignored; a
  // view does not count). Asks the engine's schema, prepares no statement;
  // the first question reads the schema from the file. Throws EDBEngineError
  // when the schema cannot be read.
  bool HasTable(std::string_view table, const TEngineContext& context) const;
  // What the engine stores about a column of the existing table table
  // (asked without a statement); nullopt when the table has no such column.
  // The engine takes the rowid's names (rowid, oid, _rowid_) as an INTEGER
  // column of the primary key when no column bears them.
  struct TColumnMetadata {
    std::string declared_type;
    bool primary_key = false;
  };
  std::optional<TColumnMetadata> ColumnMetadata(std::string_view table, std::string_view column,
                                                const TEngineContext& context) const;
  // Writes at stream's position the stored bytes of a text or blob value of
  // column in the row rowid of table, read from the file straight into a
  // memory stream's own memory (a picture may be a quarter of a megabyte).
  // Throws EDBEngineError when the row or the column is not there or holds
  // another kind of value.
  void ReadBlob(std::string_view table, std::string_view column, std::int64_t rowid, const TEngineContext& context,
                TStream& stream) const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

// For a process that only reads its databases (the program, not a test that
// builds them): from the next connection on, every file the engine opens in
// this process is opened without waiting (O_NONBLOCK) and never for writing
// or creating, the engine's own temporary files excepted. A FIFO or a WAL
// database put in place after the connection's checks, or a FIFO where the
// engine looks for a journal, then fails at once instead of hanging or
// writing beside the database.
void UseReadOnlyEngineFiles() noexcept;

// An SQL identifier in double quotes, inner double quotes doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace talvinor
