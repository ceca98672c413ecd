#include "data/internal/connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/letter_case.h"
#include "data/process_connections.h"

namespace talvinor {

namespace {

// The engine opens every file through this instead of open(2). No open waits
// (O_NONBLOCK: a FIFO put in place of the database after it was checked
// answers at once instead of waiting for a writer), and none writes or
// creates a file: a read-only connection needs neither, so a database that
// would have the engine write beside it (the -wal and -shm files of WAL mode)
// fails as it does for a user who may not write there. Only the engine's
// temporary files are still made, always exclusively and removed at once.
int OpenForReading(const char* path, int flags, int mode) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
  const bool temporary = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  if (writes && !temporary) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags | O_NONBLOCK | O_NOCTTY, static_cast<mode_t>(mode));
}

bool read_only_files = false;

void UseOpenForReading(const TEngineContext& context) {
  if (!read_only_files) return;
  static const int rc = [] {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xSetSystemCall == nullptr) return SQLITE_ERROR;
    return vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&OpenForReading));
  }();
  if (rc != SQLITE_OK) ThrowEngineError("The database engine's file access could not be set up", context);
}

struct FileCloser {
  void operator()(const int* fd) const noexcept { ::close(*fd); }
};

}  // namespace

void UseReadOnlyEngineFiles() noexcept { read_only_files = true; }

void TConnection::Closer::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

namespace {

[[noreturn]] void ThrowNotRegular(const TEngineContext& context) {
  ThrowEngineError("The database is not a regular file", context);
}

// The file header: its 16-byte mark, then at 18 and 19 the versions that
// write and read it, 2 for WAL mode.
constexpr std::size_t kHeaderSize = 20;

void CheckHeader(const unsigned char (&header)[kHeaderSize], const TEngineContext& context) {
  constexpr char kMark[] = "SQLite format 3";
  if (std::memcmp(header, kMark, sizeof kMark) != 0) return;
  if (header[18] == 2 || header[19] == 2) {
    // Reading it without writing (as immutable) could miss changes still
    // in the -wal file, so the page fails and says what to do instead.
    ThrowEngineError(
        "The database is in WAL journal mode, which cannot be read without writing files beside it; convert it "
        "with PRAGMA journal_mode=DELETE",
        context);
  }
}

}  // namespace

// A file that cannot be looked at is left to the engine, whose failure says so.
std::optional<TFileStatus> CheckDatabaseFile(const std::string& path, const TEngineContext& context,
                                             const std::optional<TFileStatus>& known) {
  // Looked at before it is opened: opening a device or a FIFO may itself do something.
  const std::optional<TFileStatus> looked = known ? known : LookAtPath(path);
  if (!looked) return std::nullopt;
  if (!looked->regular) ThrowNotRegular(context);
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const std::unique_ptr<const int, FileCloser> closer(&fd);
  const std::optional<TFileStatus> status = LookAtOpenFile(fd);
  if (!status) return std::nullopt;
  if (!status->regular) ThrowNotRegular(context);
  unsigned char header[kHeaderSize];
  if (::pread(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return status;
  CheckHeader(header, context);
  return status;
}

void TConnection::CheckOpenFile(const TEngineContext& context) const {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr) {
    return;
  }
  unsigned char header[kHeaderSize];
  // A file cut shorter than the header reads short (and zero-filled): not checked, as above.
  if (file->pMethods->xRead(file, header, sizeof header, 0) != SQLITE_OK) return;
  CheckHeader(header, context);
}

TConnection::TConnection(const std::string& path, const TEngineContext& context,
                         const std::optional<TFileStatus>& known) {
  UseOpenForReading(context);
  file_status_ = CheckDatabaseFile(path, context, known);
  sqlite3* db = nullptr;
  // No URI parsing: the path is a plain file name whatever characters it holds.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  db_.reset(db);
  CheckEngine(rc, db, context);
  // The schema of the file is not ours to trust: no SQL functions with side
  // effects from views or triggers, no writes through any back door.
  CheckEngine(sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr), db, context);
  CheckEngine(sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr), db, context);
  // One read transaction for the connection's life: every statement reads
  // the same snapshot of the file, which is locked and checked for changes
  // once instead of once per statement (eight system calls each). It begins
  // with the first read and ends when the connection closes, or, for a
  // connection kept between requests, when the request ends (EndSnapshot);
  // a request holds it for milliseconds.
  Prepare("BEGIN", context).Step();
}

void TConnection::KeptStatementCloser::operator()(sqlite3_stmt* statement) const noexcept {
  sqlite3_finalize(statement);
}

bool TConnection::RunKept(TKeptStatement& kept, const char* sql, int* result) noexcept {
  if (!kept) {
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v3(db_.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    kept.reset(statement);
    if (rc != SQLITE_OK || !kept) return false;
  }
  int rc = sqlite3_step(kept.get());
  if (rc == SQLITE_ROW && result != nullptr) {
    *result = sqlite3_column_int(kept.get(), 0);
    rc = sqlite3_step(kept.get());
  }
  // Reset at once: a statement left in the middle would keep the snapshot
  // from ending.
  const int reset = sqlite3_reset(kept.get());
  return rc == SQLITE_DONE && reset == SQLITE_OK;
}

bool TConnection::EndSnapshot() noexcept { return RunKept(commit_, "COMMIT", nullptr); }

std::optional<TSnapshotMark> TConnection::BeginSnapshot() noexcept {
  if (!RunKept(begin_, "BEGIN", nullptr)) return std::nullopt;
  return Mark();
}

std::optional<TSnapshotMark> TConnection::Mark() noexcept {
  TSnapshotMark mark;
  if (!RunKept(schema_cookie_, "PRAGMA schema_version", &mark.schema_cookie)) return std::nullopt;
  if (sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_DATA_VERSION, &mark.data_version) != SQLITE_OK) {
    return std::nullopt;
  }
  return mark;
}

TConnection::~TConnection() = default;

TStatement TConnection::Prepare(std::string_view sql, TEngineContext context, TStatementPool* pool) const {
  return TStatement(db_.get(), sql, std::move(context), pool);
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
  const int rc = sqlite3_table_column_metadata(db_.get(), "main", name.c_str(), nullptr, nullptr, nullptr, nullptr,
                                               nullptr, nullptr);
  if (IsNoSuchTableColumn(rc, db_.get())) return false;
  CheckEngine(rc, db_.get(), context);
  return true;
}

std::optional<TConnection::TColumnMetadata> TConnection::ColumnMetadata(std::string_view table, std::string_view column,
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
