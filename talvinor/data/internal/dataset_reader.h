#pragma once
// How a dataset reads its records from the engine: the connection, the
// cursor, the current record and where the fields are in the rows.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/memory_stream.h"
#include "data/dataset.h"
#include "data/internal/connection_source.h"
#include "data/internal/dataset_record.h"
#include "data/internal/engine_error.h"
#include "data/internal/server_engine.h"
#include "data/internal/statement.h"
#include "data/internal/table_schema.h"

namespace talvinor {

// Base of the readers of each kind of dataset (a table's, a query's). Made
// by the dataset's constructor and owned by the dataset, which it refers to
// and which tells it to open, move and close. Holds what an open dataset
// reads with, and nothing while the dataset is closed. Failures are those
// the dataset's Open and Next document.
class TDataSetReader {
 public:
  explicit TDataSetReader(TDataSet& dataset) noexcept : dataset_(dataset) {}
  TDataSetReader(const TDataSetReader&) = delete;
  TDataSetReader& operator=(const TDataSetReader&) = delete;
  virtual ~TDataSetReader() = default;

  // Lines that engine failures of the dataset end with ("Alias: DBDEMOS", ...).
  virtual TEngineContext EngineContext() const;

  // Takes the connection of the dataset's alias from session, prepares the
  // cursor (OpenCursor) and reads its first row; false when there is none.
  // The dataset drops the reader's state (Close) when it throws.
  bool Open(TSession& session);
  // Makes the following record current; false when there is none (the
  // last one then stays current).
  bool Next();
  // Drops everything the open dataset held.
  void Close() noexcept;

  const TRecord& Record() const noexcept { return record_; }
  // Writes at stream's position the stored bytes of the deferred blob field
  // index that blob locates: from the server when the dataset reads one,
  // else by ReadStoredBlob.
  void ReadDeferredBlob(std::size_t index, const TStoredBlob& blob, TStream& stream) const;

 protected:
  // Prepares the statement that reads the records in order, binding the
  // fields (BindFields) and placing them (PlaceFields) on the way.
  virtual TStatement OpenCursor(const TSessionConnection& connection) = 0;
  // The statement that goes on when the current one has run out; nothing
  // when the records are done.
  virtual std::optional<TStatement> NextCursor();
  // Drops what a subclass keeps while open.
  virtual void AfterClose() noexcept {}
  // The cursor of a dataset whose alias names a database on a server, in
  // place of OpenCursor.
  virtual std::unique_ptr<TServerCursor> OpenServerCursor(TServerConnection& server) = 0;
  // ReadDeferredBlob for a file's database. Only a reader that defers blobs is asked.
  virtual void ReadStoredBlob(std::size_t index, const TStoredBlob& blob, TStream& stream) const;

  // Binds the fields to columns by name: declared fields must find a column
  // of their group, otherwise one field is made per column. Returns, for each
  // field in order, the position of its column in columns. Throws the
  // dataset's "Field '<f>' not found" and "Type mismatch" failures.
  std::vector<std::size_t> BindFields(const std::vector<TColumnInfo>& columns);
  // Where each field's value is in the rows of the cursor statements
  // (places[i] for the i-th field), and the column of the rowid that
  // deferred blobs are read by (-1 when none is deferred). Unplaced, the
  // i-th field reads column i.
  void PlaceFields(std::vector<TFieldPlace> places, int rowid_column);
  // The same with places that the subclass holds while the dataset is open
  // (a kept plan's), taken without a copy.
  void PlaceFieldsAt(const std::vector<TFieldPlace>& places, int rowid_column) noexcept;
  // Makes the current row of statement the current record and drops the
  // cursor: the next Next asks NextCursor for one. The statement is kept
  // while its row is the current record.
  void PositionAt(TStatement statement);
  // The server's cursor of the open dataset, null when it reads a file.
  TServerCursor* ServerCursor() const noexcept { return server_cursor_.get(); }
  // Makes the server cursor's current row the current record (after its Locate).
  void PositionAtServerRow();

  // The connection the open dataset reads through.
  const TSessionConnection& Connection() const noexcept { return connection_; }
  const std::vector<TField*>& DeclaredFields() const noexcept { return dataset_.declared_fields_; }
  void RequireOpen() const { dataset_.RequireOpen(); }
  [[noreturn]] void Fail(const std::string& message) const { dataset_.Fail(message); }

 private:
  TDataSet& dataset_;
  TSessionConnection connection_;
  std::optional<TStatement> cursor_;
  std::unique_ptr<TServerCursor> server_cursor_;
  // The statement found by a search, while its row is the current record.
  std::optional<TStatement> found_;
  // The places that OpenCursor gave by value (PlaceFields), and those in
  // effect: these or a subclass's (PlaceFieldsAt); null until placed.
  std::vector<TFieldPlace> given_places_;
  const std::vector<TFieldPlace>* field_places_ = nullptr;
  int rowid_column_ = -1;
  TRecord record_;

  bool OpenOnServer(TServerConnection& server);
};

inline const TFieldValue& TDataSet::ValueOf(std::size_t index) const {
  if (active_) {
    if (const TFieldValue* held = reader_->Record().HeldValue(index)) return *held;
  }
  return FetchValueOf(index);
}

}  // namespace talvinor
