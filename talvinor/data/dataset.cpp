#include "data/dataset.h"

#include "base/exceptions.h"
#include "base/letter_case.h"
#include "data/session.h"

namespace talvinor {
namespace {

enum class Storage { kReal, kInteger, kText, kBlob };

Storage StorageOf(TFieldType type) {
  switch (FieldGroup(type)) {
    case TFieldGroup::kFloatingPoint: return Storage::kReal;
    case TFieldGroup::kWholeNumber: return Storage::kInteger;
    case TFieldGroup::kBlob: return Storage::kBlob;
    default: return Storage::kText;
  }
}

const TFieldValue kNullValue;

}  // namespace

TDataSet::TDataSet(std::string name, std::string database_name, std::string session_name,
                   std::initializer_list<TField*> fields)
    : name_(std::move(name)), database_name_(std::move(database_name)), session_name_(std::move(session_name)) {
  for (TField* field : fields) AddField(*field);
}

TDataSet::~TDataSet() {
  Release();
  if (session_ != nullptr) session_->Forget(*this);
}

void TDataSet::Fail(const std::string& message) const { throw EDatabaseError(name_ + ": " + message); }

TEngineContext TDataSet::EngineContext() const { return {"Alias: " + database_name_}; }

std::optional<TStatement> TDataSet::NextCursor() { return std::nullopt; }

std::string TDataSet::FetchBlob(std::size_t, std::int64_t, bool) const { return {}; }

void TDataSet::FetchBlob(std::size_t index, std::int64_t rowid, bool stored_as_number, TStream& stream) const {
  const std::string bytes = FetchBlob(index, rowid, stored_as_number);
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
}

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
    row_.assign(Fields().size(), TFieldValue{});
    if (cursor_->Step()) {
      CopyRow(*cursor_);
      eof_ = false;
    } else {
      has_record_ = false;
      eof_ = true;
    }
  } catch (...) {
    Release();
    throw;
  }
  active_ = true;
}

void TDataSet::Close() noexcept { Release(); }

void TDataSet::Release() noexcept {
  AfterClose();
  row_source_ = nullptr;
  found_.reset();
  cursor_.reset();
  connection_.reset();
  row_.clear();
  row_columns_.clear();
  deferred_.clear();
  rowid_column_ = -1;
  made_field_list_.clear();
  made_fields_.clear();
  has_record_ = false;
  eof_ = true;
  active_ = false;
}

void TDataSet::Next() {
  RequireOpen();
  if (eof_) return;
  // Past the last record that record stays current, and its row is gone.
  KeepBlobs();
  found_.reset();
  while (true) {
    if (!cursor_) {
      cursor_ = NextCursor();
      if (!cursor_) break;
    }
    if (cursor_->Step()) {
      CopyRow(*cursor_);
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

std::vector<std::size_t> TDataSet::BindFields(const std::vector<TColumnInfo>& columns) {
  std::vector<std::size_t> positions;
  if (declared_fields_.empty()) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TColumnType type = ColumnTypeOf(columns[i].declared_type);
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
    std::size_t found = columns.size();
    for (std::size_t i = 0; i < columns.size() && found == columns.size(); ++i) {
      if (SameText(columns[i].name, field->FieldName())) found = i;
    }
    if (found == columns.size()) Fail("Field '" + field->FieldName() + "' not found");
    const TFieldType stored = ColumnTypeOf(columns[found].declared_type).type;
    if (FieldGroup(stored) != FieldGroup(field->DataType()) || FieldGroup(stored) == TFieldGroup::kOther) {
      Fail("Type mismatch for field '" + field->FieldName() + "', expecting: " +
           std::string(FieldTypeName(field->DataType())) + " actual: " + std::string(FieldTypeName(stored)));
    }
    positions.push_back(found);
  }
  return positions;
}

void TDataSet::PositionAt(TStatement statement) {
  found_.emplace(std::move(statement));
  CopyRow(*found_);
  cursor_.reset();
  eof_ = false;
}

void TDataSet::CopyRow(const TStatement& statement) {
  const std::vector<TField*>& fields = Fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int column = row_columns_.empty() ? static_cast<int>(i) : row_columns_[i];
    TFieldValue& value = row_[i];
    if (Deferred(i)) {
      const std::string_view kind = statement.ColumnText(column);
      value.is_null = kind == "null";
      value.bytes.clear();
      value.in_row = false;
      value.in_file = !value.is_null;
      value.stored_as_number = kind != "blob" && kind != "text";
      value.rowid = value.in_file ? statement.ColumnInteger(rowid_column_) : 0;
      continue;
    }
    value.is_null = statement.ColumnIsNull(column);
    if (value.is_null) {
      value.bytes.clear();
      value.in_row = false;
      continue;
    }
    switch (StorageOf(fields[i]->DataType())) {
      case Storage::kReal: value.real = statement.ColumnFloat(column); break;
      case Storage::kInteger: value.integer = statement.ColumnInteger(column); break;
      case Storage::kText: value.bytes.assign(statement.ColumnText(column)); break;
      case Storage::kBlob:
        value.bytes.clear();
        value.in_row = true;
        break;
    }
  }
  row_source_ = &statement;
  has_record_ = true;
}

const TFieldValue& TDataSet::ValueOf(std::size_t index) const {
  RequireOpen();
  if (!has_record_ || index >= row_.size()) return kNullValue;
  TFieldValue& value = row_[index];
  if (value.in_row) TakeBlob(index);
  if (value.in_file) {
    value.bytes = FetchBlob(index, value.rowid, value.stored_as_number);
    value.in_file = false;
  }
  return value;
}

void TDataSet::TakeBlob(std::size_t index) const {
  TFieldValue& value = row_[index];
  const int column = row_columns_.empty() ? static_cast<int>(index) : row_columns_[index];
  value.bytes = std::string(row_source_->ColumnBlob(column));
  value.in_row = false;
}

std::string_view TDataSet::BlobOf(std::size_t index) const {
  RequireOpen();
  if (!has_record_ || index >= row_.size()) return {};
  const TFieldValue& value = row_[index];
  if (value.in_row) {
    const int column = row_columns_.empty() ? static_cast<int>(index) : row_columns_[index];
    return row_source_->ColumnBlob(column);
  }
  return ValueOf(index).bytes;
}

void TDataSet::SaveBlob(std::size_t index, TStream& stream) const {
  RequireOpen();
  if (has_record_ && index < row_.size() && row_[index].in_file) {
    // Straight from the file into the stream; the record keeps no copy.
    const TFieldValue& value = row_[index];
    FetchBlob(index, value.rowid, value.stored_as_number, stream);
    return;
  }
  const std::string_view bytes = BlobOf(index);
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
}

void TDataSet::KeepBlobs() {
  if (row_source_ == nullptr) return;
  for (std::size_t i = 0; i < row_.size(); ++i) {
    if (row_[i].in_row) TakeBlob(i);
  }
  row_source_ = nullptr;
}

}  // namespace talvinor
