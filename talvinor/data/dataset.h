#pragma once
// A dataset: records read one at a time through a cursor, seen through fields.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/fields.h"
#include "data/internal/connection.h"
#include "data/internal/dataset_record.h"
#include "data/internal/statement.h"
#include "data/internal/table_schema.h"

namespace talvinor {

class TSession;

// Base of tables and queries. A dataset is closed or open; while open it has
// a current record (none when it holds no records) and reads the following
// ones from the engine as it moves, never all at once. Failures are
// exceptions; an Open that fails leaves the dataset closed.
class TDataSet {
 public:
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;
  // Closes the dataset and leaves its session.
  virtual ~TDataSet();

  // The component name, which messages about the dataset begin with.
  const std::string& Name() const noexcept { return name_; }
  const std::string& DatabaseName() const noexcept { return database_name_; }
  void SetDatabaseName(std::string database_name) { database_name_ = std::move(database_name); }
  // The name of the session it works in; TSession::Bind replaces the stored one.
  const std::string& SessionName() const noexcept { return session_name_; }
  TSession* Session() const noexcept { return session_; }

  // Opens the dataset with its first record current; does nothing when it is
  // open already (the current record stays). Throws EDBEngineError for what
  // the engine refuses, EDatabaseError "<name>: Field '<f>' not found" and
  // "<name>: Type mismatch for field '<f>', expecting: <kind> actual: <kind>"
  // for declared fields that do not fit the stored columns.
  void Open();
  // Closes the dataset; nothing happens when it is closed.
  void Close() noexcept;
  bool Active() const noexcept { return active_; }
  // True when there are no records, or after Next was asked to pass the last.
  bool Eof() const noexcept { return eof_; }
  // Makes the following record current; on the last one sets Eof and keeps
  // it current; at Eof does nothing. Throws when closed or when the engine fails.
  void Next();

  // The field named name (case ignored), nullptr when there is none.
  TField* FindField(std::string_view name) const noexcept;
  // The same, throwing EDatabaseError "<name>: Field '<f>' not found".
  TField& FieldByName(std::string_view name) const;
  // The fields in their order: the declared ones, or when none is declared,
  // one per column while the dataset is open (those live until it closes).
  const std::vector<TField*>& Fields() const noexcept;

  // Declares field as the dataset's next field; the caller keeps ownership.
  // Only while closed; a field belongs to one dataset.
  void AddField(TField& field);

 protected:
  TDataSet(std::string name, std::string database_name, std::string session_name,
           std::initializer_list<TField*> fields);

  // Lines that engine failures of this dataset end with ("Alias: DBDEMOS", ...).
  virtual TEngineContext EngineContext() const;
  // Prepares the statement that reads the records in order, binding the
  // fields (BindFields) and placing them (PlaceFields) on the way.
  virtual TStatement OpenCursor(const TConnection& connection) = 0;
  // The statement that goes on when the current one has run out; nothing
  // when the records are done.
  virtual std::optional<TStatement> NextCursor();
  // Drops what a subclass keeps while open.
  virtual void AfterClose() noexcept {}

  // The declared fields in their order; empty when the dataset makes its own.
  const std::vector<TField*>& DeclaredFields() const noexcept { return declared_fields_; }
  // Binds the fields to columns by name: declared fields must find a column
  // of their group, otherwise one field is made per column. Returns, for each
  // field in order, the position of its column in columns.
  std::vector<std::size_t> BindFields(const std::vector<TColumnInfo>& columns);
  // Where each field's value is in the rows of the cursor statements
  // (places[i] for the i-th field), and the column of the rowid that
  // deferred blobs are read by (-1 when none is deferred). Unplaced, the
  // i-th field reads column i.
  void PlaceFields(std::vector<TFieldPlace> places, int rowid_column);
  // The same with places that the subclass holds while the dataset is open
  // (a kept plan's), taken without a copy.
  void PlaceFieldsAt(const std::vector<TFieldPlace>& places, int rowid_column) noexcept;
  // Writes at stream's position the stored bytes of the deferred blob field
  // index that blob locates. Only a dataset that defers blobs is asked.
  virtual void ReadStoredBlob(std::size_t index, const TStoredBlob& blob, TStream& stream) const;

  // Makes the current row of statement the current record and drops the
  // cursor: the next Next asks NextCursor for one. The statement is kept
  // while its row is the current record.
  void PositionAt(TStatement statement);
  void RequireOpen() const;
  const TConnection& Connection() const noexcept { return *connection_; }
  [[noreturn]] void Fail(const std::string& message) const;

 private:
  friend class TField;
  friend class TSession;
  // What the fields read: the value of field index in the current record,
  // null with no record. A value the record holds is given at once; the
  // rest (a closed dataset, no record, blob bytes still to fetch) by
  // FetchValueOf.
  const TFieldValue& ValueOf(std::size_t index) const {
    if (active_) {
      if (const TFieldValue* held = record_.HeldValue(index)) return *held;
    }
    return FetchValueOf(index);
  }
  const TFieldValue& FetchValueOf(std::size_t index) const;
  // The stored bytes of blob field index, read from the file first when they
  // are there still; the view lives until the dataset moves or closes.
  std::string_view BlobBytes(std::size_t index) const;
  // Writes them at stream's position; bytes still in the file go straight
  // into the stream, and the record keeps no copy.
  void WriteBlob(std::size_t index, TStream& stream) const;
  // Drops everything the open dataset holds; it is closed after.
  void DropOpenState() noexcept;

  std::string name_;
  std::string database_name_;
  std::string session_name_;
  TSession* session_ = nullptr;

  std::vector<TField*> declared_fields_;
  std::vector<std::unique_ptr<TField>> made_fields_;
  std::vector<TField*> made_field_list_;

  bool active_ = false;
  bool eof_ = true;
  std::shared_ptr<TConnection> connection_;
  std::optional<TStatement> cursor_;
  // The statement found by a search, while its row is the current record.
  std::optional<TStatement> found_;
  // Set by OpenCursor: where the fields are in the rows.
  std::vector<TFieldPlace> places_;
  // The subclass's places when it gave them (PlaceFieldsAt), else places_.
  const std::vector<TFieldPlace>* placed_ = nullptr;
  int rowid_column_ = -1;
  TRecord record_;
};

}  // namespace talvinor
