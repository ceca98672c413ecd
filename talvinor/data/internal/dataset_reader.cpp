/*
 * Moves a dataset through its records, which come either from statements on a database file or
 * from one server cursor. Open takes the connection, has the subclass prepare the cursor, settles
 * where each field is in a row and reads the first row; Next advances and Close returns to the
 * empty state. The record can point into the row of the statement it was read from, so the order
 * in which records, statements and the connection are left or dropped matters throughout.
 */
#include "data/internal/dataset_reader.h"

#include "base/letter_case.h"
#include "data/session.h"

namespace talvinor {

TEngineContext TDataSetReader::EngineContext() const { return {"Alias: " + dataset_.DatabaseName()}; }

std::optional<TStatement> TDataSetReader::NextCursor() { return std::nullopt; }

void TDataSetReader::ReadStoredBlob(std::size_t, const TStoredBlob&, TStream&) const {}

void TDataSetReader::ReadDeferredBlob(std::size_t index, const TStoredBlob& blob, TStream& stream) const {
  if (server_cursor_) {
    // Here blob.rowid holds the place that the server cursor's BlobPlace gave when the row was
    // read, not a rowid of a file.
    server_cursor_->ReadBlob((*field_places_)[index].column, blob.rowid, stream);
    return;
  }
  ReadStoredBlob(index, blob, stream);
}

bool TDataSetReader::Open(TSession& session) {
  const TEngineContext context = EngineContext();
  connection_ = session.Use(dataset_.DatabaseName(), context);
  if (connection_.server) return OpenOnServer(*connection_.server);
  cursor_.emplace(OpenCursor(connection_));
  // Taken after OpenCursor, which may itself make the dataset's fields through BindFields.
  const std::vector<TField*>& fields = dataset_.Fields();
  if (field_places_ == nullptr) {
    for (std::size_t i = 0; i < fields.size(); ++i) given_places_.push_back({static_cast<int>(i), false});
    field_places_ = &given_places_;
  }
  record_.Lay(fields, *field_places_, rowid_column_);
  if (!cursor_->Step()) return false;
  record_.Read(*cursor_);
  return true;
}

// The server's cursor gives the columns its rows have; the fields bind to
// them as to a statement's.
bool TDataSetReader::OpenOnServer(TServerConnection& server) {
  server_cursor_ = OpenServerCursor(server);
  std::vector<TFieldPlace> places;
  for (std::size_t position : BindFields(server_cursor_->Columns())) {
    const int column = static_cast<int>(position);
    places.push_back({column, server_cursor_->Deferred(column)});
  }
  // No rowid column is needed: a server row gives the place of each deferred blob itself.
  PlaceFields(std::move(places), -1);
  record_.Lay(dataset_.Fields(), *field_places_, -1);
  if (!server_cursor_->Next()) return false;
  record_.Read(*server_cursor_);
  return true;
}

void TDataSetReader::PositionAtServerRow() {
  record_.Read(*server_cursor_);
  dataset_.eof_ = false;
}

bool TDataSetReader::Next() {
  if (server_cursor_) {
    // No LeaveRow is needed on this path: the record copied its values in, so the last one stays
    // whole when the cursor has run out.
    if (!server_cursor_->Next()) return false;
    record_.Read(*server_cursor_);
    return true;
  }
  // Past the last record that record stays current, and its row is gone.
  record_.LeaveRow();
  // Only after LeaveRow, which may still copy blob bytes out of this statement's row.
  found_.reset();
  // Passes over statements without rows: one whose first Step finds nothing is dropped and
  // NextCursor is asked again, until a row comes or there are no more statements. After PositionAt
  // there is no cursor, so the loop starts by asking.
  while (true) {
    if (!cursor_) {
      cursor_ = NextCursor();
      if (!cursor_) return false;
    }
    if (cursor_->Step()) {
      record_.Read(*cursor_);
      return true;
    }
    cursor_.reset();
  }
}

void TDataSetReader::Close() noexcept {
  AfterClose();
  // The record lets go of its row before the statements are reset, and the statements go before
  // the connection they were prepared on.
  record_.Clear();
  found_.reset();
  cursor_.reset();
  server_cursor_.reset();
  connection_ = {};
  given_places_.clear();
  field_places_ = nullptr;
  rowid_column_ = -1;
}

void TDataSetReader::PlaceFields(std::vector<TFieldPlace> places, int rowid_column) {
  given_places_ = std::move(places);
  field_places_ = &given_places_;
  rowid_column_ = rowid_column;
}

void TDataSetReader::PlaceFieldsAt(const std::vector<TFieldPlace>& places, int rowid_column) noexcept {
  field_places_ = &places;
  rowid_column_ = rowid_column;
}

std::vector<std::size_t> TDataSetReader::BindFields(const std::vector<TColumnInfo>& columns) {
  const std::vector<TField*>& declared = DeclaredFields();
  std::vector<std::size_t> positions;
  positions.reserve(declared.empty() ? columns.size() : declared.size());
  // A type the column brings with it wins over one worked out from its declared type.
  const auto type_of = [](const TColumnInfo& column) {
    return column.type ? *column.type : ColumnTypeOf(column.declared_type);
  };
  if (declared.empty()) {
    dataset_.column_field_owners_.reserve(columns.size());
    dataset_.column_fields_.reserve(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TColumnType type = type_of(columns[i]);
      dataset_.AddColumnField(MakeField(type.type, columns[i].name, type.size));
      positions.push_back(i);
    }
    return positions;
  }
  for (TField* field : declared) {
    // columns.size() stands for "not found" and also ends the search at the first match. With
    // columns ID, NAME and name, a field called Name gets position 1.
    std::size_t found = columns.size();
    for (std::size_t i = 0; i < columns.size() && found == columns.size(); ++i) {
      if (SameText(columns[i].name, field->FieldName())) found = i;
    }
    if (found == columns.size()) Fail("Field '" + field->FieldName() + "' not found");
    const TFieldType stored = type_of(columns[found]).type;
    // Only the groups must agree, so a field may differ from its column in exact type. A column of
    // group kOther is refused even when the field is of that group too.
    if (FieldGroup(stored) != FieldGroup(field->DataType()) || FieldGroup(stored) == TFieldGroup::kOther) {
      Fail("Type mismatch for field '" + field->FieldName() + "', expecting: " +
           std::string(FieldTypeName(field->DataType())) + " actual: " + std::string(FieldTypeName(stored)));
    }
    positions.push_back(found);
  }
  return positions;
}

void TDataSetReader::PositionAt(TStatement statement) {
  found_.emplace(std::move(statement));
  // Read from found_ and not from the parameter, because the record keeps a pointer to the
  // statement it reads.
  record_.Read(*found_);
  cursor_.reset();
  dataset_.eof_ = false;
}

}  // namespace talvinor
