#pragma once
// A read-only connection to one SQLite database file.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/memory_stream.h"
#include "data/internal/engine_error.h"
#include "data/internal/file_status.h"
#include "data/internal/statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace talvinor {

// What tells one read snapshot of a database from another: the schema
// cookie, which moves with every change of the schema, and the engine's data
// version, which moves when the file was changed since the last snapshot.
struct TSnapshotMark {
  int schema_cookie = 0;
  unsigned data_version = 0;
  bool operator==(const TSnapshotMark&) const = default;
};

// Looks at the database file at path before the engine opens it, to refuse
// what the engine would wait on or would have to write beside: throws
// EDBEngineError (with context, never the path) "The database is not a
// regular file" for a FIFO, a device or a folder, and the WAL mode failure
// for a database in WAL mode. Returns the status of the file it opened and
// looked at (fstat); nullopt when it could not look (the engine's own open
// then says why).
// known: what a look at the path just now found, when the caller took one
// (ResolveAlias), taken in place of a look of its own.
std::optional<TFileStatus> CheckDatabaseFile(const std::string& path, const TEngineContext& context,
                                             const std::optional<TFileStatus>& known = std::nullopt);

// Owns an SQLite connection opened read-only: nothing done through it can
// change the database. Statements prepared on it must be destroyed first.
// A connection keeps nothing of what it read: what a connection kept
// between requests keeps (schemas, plans, idle statements) is its
// TKeptState (kept_state.h), owned beside it by the keeper.
class TConnection {
 public:
  // Opens the file at path; throws EDBEngineError (with context, never the
  // path) when it cannot be opened, at once and before the engine opens it
  // when it is no regular file (a FIFO, a device, a folder: "The database is
  // not a regular file") or is in WAL mode, which no reader can use without
  // writing -wal and -shm files beside it (the message says how to convert
  // it). known: as for CheckDatabaseFile.
  TConnection(const std::string& path, const TEngineContext& context,
              const std::optional<TFileStatus>& known = std::nullopt);
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  ~TConnection();

  // The status of the file that the checks before opening looked at, taken
  // before the engine read any of it; nullopt when they could not look at it.
  const std::optional<TFileStatus>& FileStatus() const noexcept { return file_status_; }

  // For a connection kept between requests (connection_keeper.h). The
  // connection begins its first read snapshot itself; EndSnapshot ends the
  // current one (false when the engine refuses: a statement still reads),
  // BeginSnapshot begins the next and reads its mark, Mark reads the mark of
  // the current one. Reading the mark takes the file's read lock, so the
  // snapshot is fixed from then on. nullopt or false on any failure of the
  // engine, which the caller takes as a reason to close the connection.
  // The statements they run are prepared once and kept.
  bool EndSnapshot() noexcept;
  // Reads the header of the file the connection has open, through the
  // engine's own handle of it (no path, no file opened anew), and throws the
  // WAL mode failure of CheckDatabaseFile when the file is now in WAL mode.
  // For a kept connection between snapshots, before the next one begins; a
  // header that cannot be read is left to the engine, whose reads say why.
  void CheckOpenFile(const TEngineContext& context) const;
  std::optional<TSnapshotMark> BeginSnapshot() noexcept;
  std::optional<TSnapshotMark> Mark() noexcept;

  // Prepares the first statement of sql. With pool (a kept connection's,
  // kept_state.h), an idle statement of the same text is taken from it and
  // the statement goes back to it when done; the pool must outlive it.
  TStatement Prepare(std::string_view sql, TEngineContext context, TStatementPool* pool = nullptr) const;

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
  struct KeptStatementCloser {
    void operator()(sqlite3_stmt* statement) const noexcept;
  };
  using TKeptStatement = std::unique_ptr<sqlite3_stmt, KeptStatementCloser>;
  // Runs the kept statement sql (prepared on first use into kept) to its
  // end; its single integer result in *result when asked for.
  bool RunKept(TKeptStatement& kept, const char* sql, int* result) noexcept;

  std::unique_ptr<sqlite3, Closer> db_;
  std::optional<TFileStatus> file_status_;
  // Declared after db_: finalized before the connection closes.
  TKeptStatement begin_;
  TKeptStatement commit_;
  TKeptStatement schema_cookie_;
};

// An SQL identifier in double quotes, inner double quotes doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace talvinor
