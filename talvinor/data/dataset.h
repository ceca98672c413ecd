#pragma once
// A dataset: records read one at a time through a cursor, seen through fields.
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/memory_stream.h"
#include "data/fields.h"

namespace talvinor {

class TDataSetReader;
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
  // How this kind of dataset reads its records (data/internal/dataset_reader.h),
  // owned from now on; set once, by the subclass's constructor.
  void SetReader(std::unique_ptr<TDataSetReader> reader) noexcept;

  // The declared fields in their order; empty when the dataset makes its own.
  const std::vector<TField*>& DeclaredFields() const noexcept { return declared_fields_; }
  void RequireOpen() const;
  [[noreturn]] void Fail(const std::string& message) const;

 private:
  friend class TDataSetReader;
  friend class TField;
  friend class TSession;
  // What the fields read: the value of field index in the current record,
  // null with no record. A value the record holds is given at once (inline
  // in data/internal/dataset_reader.h); the rest (a closed dataset, no
  // record, blob bytes still to fetch) by FetchValueOf.
  const TFieldValue& ValueOf(std::size_t index) const;
  const TFieldValue& FetchValueOf(std::size_t index) const;
  // The stored bytes of blob field index, read from the file first when they
  // are there still; the view lives until the dataset moves or closes.
  std::string_view BlobBytes(std::size_t index) const;
  // Writes them at stream's position; bytes still in the file go straight
  // into the stream, and the record keeps no copy.
  void WriteBlob(std::size_t index, TStream& stream) const;
  // Takes field, made for a column while the dataset opens, as its next field.
  void AddColumnField(std::unique_ptr<TField> field);
  // Drops everything the open dataset holds; it is closed after.
  void DropOpenState() noexcept;

  std::string name_;
  std::string database_name_;
  std::string session_name_;
  TSession* session_ = nullptr;

  std::vector<TField*> declared_fields_;
  // Without declared fields: the fields made one per column while open, in
  // their order (what Fields gives), and their owners.
  std::vector<TField*> column_fields_;
  std::vector<std::unique_ptr<TField>> column_field_owners_;

  bool active_ = false;
  bool eof_ = true;
  std::unique_ptr<TDataSetReader> reader_;
};

}  // namespace talvinor
