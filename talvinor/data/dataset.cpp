/*
 * Walks a dataset through the rows of one or more statements and serves its fields from a single
 * current record. Open takes a connection from the session, gets a statement from OpenCursor, lays
 * out the record by the field places and reads the first row; Next steps on and asks NextCursor
 * for more when a statement is spent. Places, made fields, record, statements and connection form
 * one open state, which DropOpenState drops together. A blob still in the file is read only when
 * its value is asked for.
 */
#include "data/dataset.h"

#include <functional>

#include "base/exceptions.h"
#include "base/letter_case.h"
#include "data/session.h"

namespace talvinor {
namespace {

// Handed out by reference for a field the record does not hold, so it has to outlive every call.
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
  // Grows the string first so that produce fills it in place: with 3 bytes held and a count of 4,
  // the size becomes 7 and produce writes from offset 3.
  void WriteWith(std::size_t count, const std::function<void(std::uint8_t*)>& produce) override {
    const std::size_t old_size = bytes_.size();
    bytes_.resize(old_size + count);
    try {
      produce(reinterpret_cast<std::uint8_t*>(bytes_.data() + old_size));
    } catch (...) {
      // Without this the unfilled tail would pass for bytes that were read.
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

// Derived parts are already destroyed here, so a virtual call reached through Close runs this
// class's version, not an override.
TDataSet::~TDataSet() {
  Close();
  if (session_ != nullptr) session_->Forget(*this);
}

void TDataSet::Fail(const std::string& message) const { throw EDatabaseError(name_ + ": " + message); }

TEngineContext TDataSet::EngineContext() const { return {"Alias: " + database_name_}; }

std::optional<TStatement> TDataSet::NextCursor() { return std::nullopt; }

void TDataSet::ReadStoredBlob(std::size_t, const TStoredBlob&, TStream&) const {}

void TDataSet::PlaceFields(std::vector<TFieldPlace> places, int rowid_column) {
  places_ = std::move(places);
  placed_ = nullptr;
  rowid_column_ = rowid_column;
}

// Keeps only the address: places must stay alive and unchanged at least until Open has laid out
// the record. It takes precedence over places_.
void TDataSet::PlaceFieldsAt(const std::vector<TFieldPlace>& places, int rowid_column) noexcept {
  placed_ = &places;
  rowid_column_ = rowid_column;
}

// Both refusals come before any change, so a refused field stays as it was. The index is the
// field's position in the declared list.
void TDataSet::AddField(TField& field) {
  if (active_) Fail("Cannot add a field to an open dataset");
  if (field.dataset_ != nullptr) Fail("Field '" + field.FieldName() + "' belongs to another dataset");
  field.dataset_ = this;
  field.index_ = declared_fields_.size();
  declared_fields_.push_back(&field);
}

const std::vector<TField*>& TDataSet::Fields() const noexcept {
  return declared_fields_.empty() ? made_field_list_ : declared_fields_;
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
    const TEngineContext context = EngineContext();
    connection_ = session_->Connection(database_name_, context);
    cursor_.emplace(OpenCursor(*connection_));
    // With no declared fields, this is the list BindFields makes, so it must have been filled by
    // now.
    const std::vector<TField*>& fields = Fields();
    // Unless places were given, field i reads column i: three fields take columns 0, 1 and 2.
    if (placed_ == nullptr && places_.empty()) {
      for (std::size_t i = 0; i < fields.size(); ++i) places_.push_back({static_cast<int>(i), false});
    }
    record_.Lay(fields, placed_ != nullptr ? *placed_ : places_, rowid_column_);
    if (cursor_->Step()) {
      record_.Read(*cursor_);
      eof_ = false;
    } else {
      // No rows: the dataset still opens, at its end.
      eof_ = true;
    }
  } catch (...) {
    DropOpenState();
    throw;
  }
  // Set last, so a failure above must call DropOpenState itself: Close does nothing while this is
  // false.
  active_ = true;
}

// A closed dataset holds nothing: an Open that fails drops what it made.
void TDataSet::Close() noexcept {
  if (active_) DropOpenState();
}

void TDataSet::DropOpenState() noexcept {
  AfterClose();
  record_.Clear();
  found_.reset();
  cursor_.reset();
  // After both statements, which must be destroyed before their connection. A share still held
  // would make EndRequestSnapshots close a kept connection.
  connection_.reset();
  places_.clear();
  placed_ = nullptr;
  rowid_column_ = -1;
  made_field_list_.clear();
  made_fields_.clear();
  eof_ = true;
  active_ = false;
}

void TDataSet::Next() {
  RequireOpen();
  if (eof_) return;
  // Past the last record that record stays current, and its row is gone.
  record_.LeaveRow();
  found_.reset();
  // Loops because a further statement may have no rows: empty ones are passed over until one gives
  // a row or NextCursor has none left.
  while (true) {
    if (!cursor_) {
      cursor_ = NextCursor();
      if (!cursor_) break;
    }
    if (cursor_->Step()) {
      record_.Read(*cursor_);
      return;
    }
    cursor_.reset();
  }
  // The last record stays current.
  eof_ = true;
}

void TDataSet::RequireOpen() const {
  if (!active_) Fail("Dataset is closed");
}

// Gives, for each field in order, the position of its column: declared fields B, A over columns A,
// B, C give 1, 0. Without declared fields it makes one per column.
std::vector<std::size_t> TDataSet::BindFields(const std::vector<TColumnInfo>& columns) {
  std::vector<std::size_t> positions;
  positions.reserve(declared_fields_.empty() ? columns.size() : declared_fields_.size());
  const auto type_of = [](const TColumnInfo& column) {
    return column.type ? *column.type : ColumnTypeOf(column.declared_type);
  };
  if (declared_fields_.empty()) {
    made_fields_.reserve(columns.size());
    made_field_list_.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TColumnType type = type_of(columns[i]);
      std::unique_ptr<TField> field = MakeField(type.type, columns[i].name, type.size);
      field->dataset_ = this;
      field->index_ = made_fields_.size();
      made_field_list_.push_back(field.get());
      made_fields_.push_back(std::move(field));
      positions.push_back(i);
    }
    return positions;
  }
  for (TField* field : declared_fields_) {
    // The column count stands for "not found"; the first column of a matching name wins.
    std::size_t found = columns.size();
    for (std::size_t i = 0; i < columns.size() && found == columns.size(); ++i) {
      if (SameText(columns[i].name, field->FieldName())) found = i;
    }
    if (found == columns.size()) Fail("Field '" + field->FieldName() + "' not found");
    const TFieldType stored = type_of(columns[found]).type;
    // Types need only share a group, not be equal; kOther is refused even against itself.
    if (FieldGroup(stored) != FieldGroup(field->DataType()) || FieldGroup(stored) == TFieldGroup::kOther) {
      Fail("Type mismatch for field '" + field->FieldName() + "', expecting: " +
           std::string(FieldTypeName(field->DataType())) + " actual: " + std::string(FieldTypeName(stored)));
    }
    positions.push_back(found);
  }
  return positions;
}

// The statement must already stand on a row, since it is read without a step. With the cursor
// gone, Next continues from NextCursor.
void TDataSet::PositionAt(TStatement statement) {
  found_.emplace(std::move(statement));
  record_.Read(*found_);
  cursor_.reset();
  eof_ = false;
}

const TFieldValue& TDataSet::FetchValueOf(std::size_t index) const {
  RequireOpen();
  if (!record_.Holds(index)) return kNullValue;
  if (const TStoredBlob* stored = record_.InFile(index)) {
    std::string bytes;
    TStringSink sink(bytes);
    ReadStoredBlob(index, *stored, sink);
    // Held in the record, so the reference returned below does not point into this local string.
    record_.Hold(index, std::move(bytes));
  }
  return record_.Value(index);
}

std::string_view TDataSet::BlobBytes(std::size_t index) const {
  RequireOpen();
  if (!record_.Holds(index)) return {};
  if (record_.InFile(index) != nullptr) return ValueOf(index).bytes;
  return record_.Bytes(index);
}

// Unlike FetchValueOf, passes a blob in the file straight to the stream without holding it, so
// each call reads it again.
void TDataSet::WriteBlob(std::size_t index, TStream& stream) const {
  RequireOpen();
  if (!record_.Holds(index)) return;
  if (const TStoredBlob* stored = record_.InFile(index)) {
    ReadStoredBlob(index, *stored, stream);
    return;
  }
  const std::string_view bytes = record_.Bytes(index);
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
}

}  // namespace talvinor
