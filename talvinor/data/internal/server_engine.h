#pragma once
// The engine of the databases that a server keeps, for a program built with
// one: installed once by the program's entry before its first request. The
// dataset layer reads such a database through the classes below, which name
// no type of the engine: a program built for database files only links none
// of it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory_stream.h"
#include "data/field_type.h"
#include "data/fields.h"
#include "data/internal/engine_error.h"
#include "data/internal/table_schema.h"
#include "data/server_database.h"

namespace talvinor {

// A value a statement is given for a parameter or a search key.
struct TServerValue {
  enum class TKind : unsigned char { kNull, kInteger, kFloat, kText };
  TKind kind = TKind::kNull;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;
};

// The rows of one statement on a server database, read one at a time. Every
// failure is an EDBEngineError with the context the statement was opened
// with. Lives no longer than the connection it came from.
class TServerCursor {
 public:
  TServerCursor() = default;
  TServerCursor(const TServerCursor&) = delete;
  TServerCursor& operator=(const TServerCursor&) = delete;
  virtual ~TServerCursor() = default;

  // The columns of the rows, with the declared types the layer's own names
  // give (ColumnTypeOf): what the dataset's fields bind to. A column that a
  // declared field named and the table lacks has an empty name.
  virtual const std::vector<TColumnInfo>& Columns() const = 0;
  // True when the column's bytes stay on the server until a field asks for
  // them (BlobPlace, ReadBlob).
  virtual bool Deferred(int column) const noexcept = 0;
  // Makes the next row current; false when there is none (the last row's
  // values stay readable).
  virtual bool Next() = 0;
  // The value of column in the current row, read as a field of group reads it.
  virtual void Read(int column, TFieldGroup group, TFieldValue& value) const = 0;
  // Where the bytes of a deferred column of the current row are; nullopt
  // for a null value.
  virtual std::optional<std::int64_t> BlobPlace(int column) const = 0;
  // Writes at stream's position the bytes of deferred column at place
  // (BlobPlace), read within the request's snapshot.
  virtual void ReadBlob(int column, std::int64_t place, TStream& stream) const = 0;

  // For a table: true when an index whose first key field is column orders
  // a search of it.
  virtual bool HasSearchIndex(int column) const = 0;
  // For a table: makes the first row whose column equals key current (in
  // the order of its search index, else the table's) and goes on from it in
  // the table's order; false when there is none (the cursor is then as it was).
  virtual bool Locate(int column, const TServerValue& key) = 0;
};

// What a table's dataset asks the server to read: the table, the index its
// order comes from, and the declared fields (none: every column).
struct TServerTableRequest {
  std::string_view table_name;
  std::string_view index_field_names;
  // The declared fields' names, and which of them are blobs.
  std::vector<std::string_view> field_names;
  std::vector<bool> blob_fields;
};

// One database on a server as the datasets of one session read it, within
// one read snapshot of the request being served.
class TServerConnection {
 public:
  TServerConnection() = default;
  TServerConnection(const TServerConnection&) = delete;
  TServerConnection& operator=(const TServerConnection&) = delete;
  virtual ~TServerConnection() = default;

  // The records of a table in its order; null when no index fits the
  // index field names (the dataset's "No index for fields" failure). Throws
  // "Table does not exist" and the server's failures.
  virtual std::unique_ptr<TServerCursor> OpenTable(const TServerTableRequest& request,
                                                   const TEngineContext& context) = 0;
  // The rows of a statement with ":Name" markers made "?" (sql_params.h),
  // its parameters' values in the order of the markers.
  virtual std::unique_ptr<TServerCursor> OpenQuery(std::string_view marked_sql, const std::vector<TServerValue>& params,
                                                   const TEngineContext& context) = 0;
};

class TServerEngine {
 public:
  TServerEngine() = default;
  TServerEngine(const TServerEngine&) = delete;
  TServerEngine& operator=(const TServerEngine&) = delete;
  virtual ~TServerEngine() = default;

  // What ServerDatabaseReach gives for uri.
  virtual std::optional<TServerReach> Reach(std::string_view uri) const = 0;
  // The connection to the database of uri for the request being served, its
  // read snapshot begun: a new one, or one kept between requests. Throws
  // EDBEngineError with context when the URI is refused or the server cannot
  // be reached in time. An engine that only tells what its URIs reach
  // refuses every one as a program without an engine does.
  virtual std::shared_ptr<TServerConnection> Connect(std::string_view uri, const TEngineContext& context);
  // KeepConnectionsBetweenRequests, EndRequestSnapshots and
  // CloseKeptConnections (process_connections.h) for the server's
  // connections; an engine that keeps nothing does nothing.
  virtual void KeepBetweenRequests() noexcept {}
  virtual void EndRequest() noexcept {}
  virtual void CloseKept() noexcept {}
};

// Throws the failure of an alias that names a server database in a program
// without an engine for one.
[[noreturn]] void RefuseServerDatabase(const TEngineContext& context);

// The engine installed, null in a program built for database files only.
TServerEngine* InstalledServerEngine() noexcept;
// Installs engine, which must live as long as the process.
void InstallServerEngine(TServerEngine& engine) noexcept;

}  // namespace talvinor
