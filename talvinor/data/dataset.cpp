/*
 * Keeps a dataset's fields and its open state, and leaves the reading of rows to a TDataSetReader.
 * Open needs a session and a reader set beforehand; it asks the reader for the first record, Next
 * moves on, and Close drops what opening made. Field values come from the reader's current record,
 * where a blob may still lie in the database file: it is then read on demand, either into the
 * record or straight into a caller's stream.
 */
#include "data/dataset.h"

#include <functional>

#include "base/exceptions.h"
#include "base/letter_case.h"
#include "data/internal/dataset_reader.h"
#include "data/session.h"

namespace talvinor {
namespace {

// Values are returned by reference, so the null one must outlive every call.
const TFieldValue kNullValue;

// Bytes written to the end of a string: what a deferred blob is read into
// when a field keeps it.
class TStringSink final : public TStream {
 public:
  explicit TStringSink(std::string& bytes) noexcept : bytes_(bytes) {}
  std::size_t Read(void*, std::size_t) override { return 0; }
  void Write(const void* buffer, std::size_t count) override { bytes_.append(static_cast<const char*>(buffer), count); }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::int64_t Position() const override { return Size(); }
  void SetPosition(std::int64_t) override {}
  // The producer fills the string's own memory, which saves a copy. If it throws, the string
  // shrinks back to its old size and no half-read bytes remain.
  void WriteWith(std::size_t count, const std::function<void(std::uint8_t*)>& produce) override {
    const std::size_t old_size = bytes_.size();
    bytes_.resize(old_size + count);
    try {
      produce(reinterpret_cast<std::uint8_t*>(bytes_.data() + old_size));
    } catch (...) {
      bytes_.resize(old_size);
      throw;
    }
  }

 private:
  std::string& bytes_;
};

}  // namespace

TDataSet::TDataSet(std::string name, std::string database_name, std::string session_name,
                   std::initializer_list<TField*> fields)
    : name_(std::move(name)), database_name_(std::move(database_name)), session_name_(std::move(session_name)) {
  for (TField* field : fields) AddField(*field);
}

// Close comes first so that the reader is closed while the session still knows this dataset.
// session_ is null when the dataset was never bound.
TDataSet::~TDataSet() {
  Close();
  if (session_ != nullptr) session_->Forget(*this);
}

void TDataSet::SetReader(std::unique_ptr<TDataSetReader> reader) noexcept { reader_ = std::move(reader); }

void TDataSet::Fail(const std::string& message) const { throw EDatabaseError(name_ + ": " + message); }

// The field is borrowed, not owned. Its index is its place in the order of adding, from 0, and a
// field that already has a dataset is refused.
void TDataSet::AddField(TField& field) {
  if (active_) Fail("Cannot add a field to an open dataset");
  if (field.dataset_ != nullptr) Fail("Field '" + field.FieldName() + "' belongs to another dataset");
  field.dataset_ = this;
  field.index_ = declared_fields_.size();
  declared_fields_.push_back(&field);
}

void TDataSet::AddColumnField(std::unique_ptr<TField> field) {
  field->dataset_ = this;
  field->index_ = column_field_owners_.size();
  // The plain pointer is taken before the move below empties field. Both lists keep the same
  // order, which index_ follows.
  column_fields_.push_back(field.get());
  column_field_owners_.push_back(std::move(field));
}

const std::vector<TField*>& TDataSet::Fields() const noexcept {
  // One declared field is enough to hide all the column fields.
  return declared_fields_.empty() ? column_fields_ : declared_fields_;
}

TField* TDataSet::FindField(std::string_view name) const noexcept {
  for (TField* field : Fields()) {
    if (SameText(field->FieldName(), name)) return field;
  }
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) Fail("Field '" + std::string(name) + "' not found");
  return *field;
}

void TDataSet::Open() {
  if (active_) return;
  if (session_ == nullptr) Fail("Dataset is not bound to a session");
  try {
    eof_ = !reader_->Open(*session_);
  } catch (...) {
    // Close would do nothing here, as active_ is still false, so the state is dropped directly.
    DropOpenState();
    throw;
  }
  active_ = true;
}

// A closed dataset holds nothing: an Open that fails drops what it made.
void TDataSet::Close() noexcept {
  if (active_) DropOpenState();
}

// Destroys the column fields, so pointers to them from FindField end here; declared fields stay.
void TDataSet::DropOpenState() noexcept {
  reader_->Close();
  column_fields_.clear();
  column_field_owners_.clear();
  eof_ = true;
  active_ = false;
}

void TDataSet::Next() {
  RequireOpen();
  if (eof_) return;
  // The last record stays current.
  if (!reader_->Next()) eof_ = true;
}

void TDataSet::RequireOpen() const {
  if (!active_) Fail("Dataset is closed");
}

const TFieldValue& TDataSet::FetchValueOf(std::size_t index) const {
  RequireOpen();
  const TRecord& record = reader_->Record();
  if (!record.Holds(index)) return kNullValue;
  if (const TStoredBlob* stored = record.InFile(index)) {
    // The blob is read into a local string and handed to the record only when complete, so a
    // failed read leaves the record as it was. The reference returned is to the record's value,
    // not to the local string.
    std::string bytes;
    TStringSink sink(bytes);
    reader_->ReadDeferredBlob(index, *stored, sink);
    record.Hold(index, std::move(bytes));
  }
  return record.Value(index);
}

std::string_view TDataSet::BlobBytes(std::size_t index) const {
  RequireOpen();
  const TRecord& record = reader_->Record();
  if (!record.Holds(index)) return {};
  // Goes through ValueOf so that the view does not refer to a local copy.
  if (record.InFile(index) != nullptr) return ValueOf(index).bytes;
  return record.Bytes(index);
}

void TDataSet::WriteBlob(std::size_t index, TStream& stream) const {
  RequireOpen();
  const TRecord& record = reader_->Record();
  if (!record.Holds(index)) return;
  if (const TStoredBlob* stored = record.InFile(index)) {
    // Nothing is kept in the record on this way, so a large blob is not held in memory here, and
    // writing it again reads it again.
    reader_->ReadDeferredBlob(index, *stored, stream);
    return;
  }
  const std::string_view bytes = record.Bytes(index);
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
}

}  // namespace talvinor
