#include "data/connection.h"

#include <sqlite3.h>

#include <cstring>

#include "base/letter_case.h"

namespace talvinor {

void TConnection::Closer::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

TConnection::TConnection(const std::string& path, const TEngineContext& context) {
  sqlite3* db = nullptr;
  // No URI parsing: the path is a plain file name whatever characters it holds.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  db_.reset(db);
  CheckEngine(rc, db, context);
  // The schema of the file is not ours to trust: no SQL functions with side
  // effects from views or triggers, no writes through any back door.
  CheckEngine(sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr), db, context);
  CheckEngine(sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr), db, context);
  // One read transaction for the connection's life: every statement reads
  // the same snapshot of the file, which is locked and checked for changes
  // once instead of once per statement (eight system calls each). It begins
  // with the first read and ends when the connection closes; a request holds
  // it for milliseconds.
  Prepare("BEGIN", context).Step();
}

TStatement TConnection::Prepare(std::string_view sql, TEngineContext context) const {
  return TStatement(db_.get(), sql, std::move(context));
}

namespace {

// The engine's answer for a table or column that is not there, told apart
// from a schema that cannot be read (which may carry the same code).
bool IsNoSuchTableColumn(int rc, sqlite3* db) {
  constexpr std::string_view kPrefix = "no such table column";
  return rc == SQLITE_ERROR && std::strncmp(sqlite3_errmsg(db), kPrefix.data(), kPrefix.size()) == 0;
}

}  // namespace

bool TConnection::HasTable(std::string_view table, const TEngineContext& context) const {
  // The engine finds its own schema table under these names, but the
  // database lists no such table.
  for (std::string_view own : {"sqlite_master", "sqlite_schema", "sqlite_temp_master", "sqlite_temp_schema"}) {
    if (SameText(table, own)) return false;
  }
  const std::string name(table);
  const int rc = sqlite3_table_column_metadata(db_.get(), "main", name.c_str(), nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr);
  if (IsNoSuchTableColumn(rc, db_.get())) return false;
  CheckEngine(rc, db_.get(), context);
  return true;
}

std::optional<TConnection::TColumnMetadata> TConnection::ColumnMetadata(std::string_view table,
                                                                        std::string_view column,
                                                                        const TEngineContext& context) const {
  const std::string table_name(table);
  const std::string column_name(column);
  const char* declared_type = nullptr;
  int primary_key = 0;
  const int rc = sqlite3_table_column_metadata(db_.get(), "main", table_name.c_str(), column_name.c_str(),
                                               &declared_type, nullptr, nullptr, &primary_key, nullptr);
  if (IsNoSuchTableColumn(rc, db_.get())) return std::nullopt;
  CheckEngine(rc, db_.get(), context);
  return TColumnMetadata{declared_type != nullptr ? declared_type : "", primary_key != 0};
}

namespace {

struct BlobCloser {
  void operator()(sqlite3_blob* blob) const noexcept { sqlite3_blob_close(blob); }
};
using TBlobPtr = std::unique_ptr<sqlite3_blob, BlobCloser>;

TBlobPtr OpenBlob(sqlite3* db, std::string_view table, std::string_view column, std::int64_t rowid,
                  const TEngineContext& context) {
  const std::string table_name(table);
  const std::string column_name(column);
  sqlite3_blob* opened = nullptr;
  const int rc = sqlite3_blob_open(db, "main", table_name.c_str(), column_name.c_str(), rowid, 0, &opened);
  TBlobPtr blob(opened);
  CheckEngine(rc, db, context);
  return blob;
}

}  // namespace

void TConnection::ReadBlob(std::string_view table, std::string_view column, std::int64_t rowid,
                           const TEngineContext& context, TStream& stream) const {
  const TBlobPtr blob = OpenBlob(db_.get(), table, column, rowid, context);
  const int size = sqlite3_blob_bytes(blob.get());
  // One read of the whole value into the stream's own memory: the engine
  // then reads the file's overflow pages straight into it, past its page
  // cache, and nothing is copied twice.
  stream.WriteWith(static_cast<std::size_t>(size), [&](std::uint8_t* bytes) {
    CheckEngine(sqlite3_blob_read(blob.get(), bytes, size, 0), db_.get(), context);
  });
}

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace talvinor
