/*
 * Turns the current row of a statement or of a server cursor into one value per field. Lay makes a
 * slot for each field, telling how and from which column it is read, and Read fills the entry of
 * the same index. An entry's place tells whether its value is held, still in the row or still in
 * the file. Bytes in the row are reached through row_, so LeaveRow has to run before that
 * statement moves on.
 */
#include "data/internal/dataset_record.h"

#include <sqlite3.h>

#include "base/exceptions.h"
#include "data/internal/server_engine.h"

namespace talvinor {

void TRecord::Lay(const std::vector<TField*>& fields, const std::vector<TFieldPlace>& places, int rowid_column) {
  slots_.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    TSlot slot;
    slot.column = places[i].column;
    slot.deferred = places[i].deferred;
    switch (FieldGroup(fields[i]->DataType())) {
      case TFieldGroup::kFloatingPoint: slot.kind = TKind::kReal; break;
      case TFieldGroup::kWholeNumber: slot.kind = TKind::kInteger; break;
      case TFieldGroup::kBlob: slot.kind = TKind::kBlob; break;
      default: slot.kind = TKind::kText; break;
    }
    slots_.push_back(slot);
  }
  rowid_column_ = rowid_column;
  values_.assign(slots_.size(), TEntry{});
  Drop();
}

void TRecord::Clear() noexcept {
  Drop();
  slots_.clear();
  values_.clear();
  rowid_column_ = -1;
}

// The entries keep their old contents; clearing has_record_ is what makes Holds false for every
// index.
void TRecord::Drop() noexcept {
  row_ = nullptr;
  blobs_in_row_ = false;
  has_record_ = false;
}

void TRecord::Read(const TStatement& row) {
  blobs_in_row_ = false;
  // Entries are reused from row to row, so each path sets place and is_null anew. A null leaves
  // the number of an earlier row in real or integer, so is_null has to be looked at first.
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const TSlot& slot = slots_[i];
    TEntry& entry = values_[i];
    TFieldValue& value = entry.value;
    entry.place = TPlace::kHeld;
    if (slot.deferred) {
      const std::string_view stored_kind = row.ColumnText(slot.column);
      value.is_null = stored_kind == "null";
      value.bytes.clear();
      if (!value.is_null) {
        entry.place = TPlace::kInFile;
        // The column holds the typeof() name, so anything but null, blob and text is a number:
        // "integer" in the row with rowid 12 gives {12, true}.
        entry.stored = {row.ColumnInteger(rowid_column_), stored_kind != "blob" && stored_kind != "text"};
      }
      continue;
    }
    // One look-up of the column, then the engine's conversions on its value.
    sqlite3_value* stored = row.RowValue(slot.column);
    // Asked before any conversion, since SQLite leaves the type undefined after one.
    value.is_null = sqlite3_value_type(stored) == SQLITE_NULL;
    if (value.is_null) {
      value.bytes.clear();
      continue;
    }
    switch (slot.kind) {
      case TKind::kReal: value.real = sqlite3_value_double(stored); break;
      case TKind::kInteger: value.integer = sqlite3_value_int64(stored); break;
      case TKind::kText: {
        // Text first, then its length: the order the engine asks for.
        const unsigned char* text = sqlite3_value_text(stored);
        // Null values were dealt with above, so no text here means that the conversion ran out of
        // memory.
        if (text == nullptr) throw EOutOfMemory("Out of memory");
        value.bytes.assign(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(stored)));
        break;
      }
      case TKind::kBlob:
        value.bytes.clear();
        entry.place = TPlace::kInRow;
        blobs_in_row_ = true;
        break;
    }
  }
  row_ = &row;
  has_record_ = true;
}

void TRecord::Read(const TServerCursor& row) {
  blobs_in_row_ = false;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    const TSlot& slot = slots_[i];
    TEntry& entry = values_[i];
    entry.place = TPlace::kHeld;
    if (slot.deferred) {
      const std::optional<std::int64_t> place = row.BlobPlace(slot.column);
      entry.value.is_null = !place;
      entry.value.bytes.clear();
      if (place) {
        entry.place = TPlace::kInFile;
        // The rowid member carries the server's own place for the blob, which ReadDeferredBlob
        // hands back to the cursor.
        entry.stored = {*place, false};
      }
      continue;
    }
    TFieldGroup group = TFieldGroup::kText;
    switch (slot.kind) {
      case TKind::kReal: group = TFieldGroup::kFloatingPoint; break;
      case TKind::kInteger: group = TFieldGroup::kWholeNumber; break;
      case TKind::kBlob: group = TFieldGroup::kBlob; break;
      case TKind::kText: break;
    }
    row.Read(slot.column, group, entry.value);
  }
  // Nothing is left in the row, so there is no statement to point at and a later LeaveRow copies
  // nothing.
  row_ = nullptr;
  has_record_ = true;
}

void TRecord::LeaveRow() {
  if (blobs_in_row_) {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      // Value may have copied some blobs in already without clearing blobs_in_row_. Of two blobs
      // with one read that way, only the other is copied here.
      if (values_[i].place == TPlace::kInRow) TakeFromRow(i);
    }
    blobs_in_row_ = false;
  }
  row_ = nullptr;
}

void TRecord::TakeFromRow(std::size_t index) const {
  TEntry& entry = values_[index];
  // Works only while row_ is still on the record's row. It can run from const readers because
  // values_ is mutable.
  entry.value.bytes.assign(row_->ColumnBlob(slots_[index].column));
  entry.place = TPlace::kHeld;
}

std::string_view TRecord::Bytes(std::size_t index) const {
  const TEntry& entry = values_[index];
  // This view points into the statement's row and ends when the statement moves; LeaveRow does not
  // keep it alive.
  if (entry.place == TPlace::kInRow) return row_->ColumnBlob(slots_[index].column);
  return entry.value.bytes;
}

void TRecord::Hold(std::size_t index, std::string bytes) const {
  TEntry& entry = values_[index];
  entry.value.bytes = std::move(bytes);
  // From here on InFile gives nullptr and HeldValue finds the bytes, so later reads of this record
  // need not go back to the file.
  entry.place = TPlace::kHeld;
}

}  // namespace talvinor
