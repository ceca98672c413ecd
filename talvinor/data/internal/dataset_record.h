#pragma once
// The current record of a dataset: one value per field, read from the
// current row of one of the dataset's statements.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/fields.h"
#include "data/internal/statement.h"

namespace talvinor {
class TServerCursor;
}

namespace talvinor {

// Where one field's value is found in the rows a dataset reads.
struct TFieldPlace {
  int column = 0;
  // A blob whose bytes the rows leave out: the row gives the value's
  // typeof() at column and the record's rowid at the layout's rowid column,
  // and the bytes stay in the file until a field reads them.
  bool deferred = false;
};

// A deferred blob that is in the file: the record it belongs to and whether
// the column holds a number there (whose bytes are its text).
struct TStoredBlob {
  std::int64_t rowid = 0;
  bool number = false;
};

// The values of one record, owned by its dataset. A record reads its values
// from a statement's current row and leaves blob bytes where they are: in
// the row until the row goes (LeaveRow then copies them), in the file when
// deferred (only their rowid is kept). With no record every value is null.
class TRecord {
 private:
  enum class TKind : unsigned char { kReal, kInteger, kText, kBlob };
  enum class TPlace : unsigned char { kHeld, kInRow, kInFile };
  struct TSlot {
    int column = 0;
    TKind kind = TKind::kText;
    bool deferred = false;
  };
  struct TEntry {
    TFieldValue value;
    TPlace place = TPlace::kHeld;
    TStoredBlob stored;
  };

 public:
  // Sets where each field's value is in the rows, the field's kind telling
  // how it is read (places[i] for fields[i]), and where the rowid of the
  // deferred blobs is (-1: none is deferred). Drops the record.
  void Lay(const std::vector<TField*>& fields, const std::vector<TFieldPlace>& places, int rowid_column);
  // Drops the layout and the record.
  void Clear() noexcept;
  // No record: every value reads as null.
  void Drop() noexcept;

  // Makes the current row of row the record. row must stay on that row
  // until LeaveRow or the next Read.
  void Read(const TStatement& row);
  // The same from the current row of a server's cursor, every value copied
  // in but deferred blobs, which keep where the server has them.
  void Read(const TServerCursor& row);
  // Copies the blob bytes still in the row into the record, before the
  // statement that holds the row moves or goes. Deferred blobs keep only
  // their rowid.
  void LeaveRow();

  // True when the record holds a value for field index.
  bool Holds(std::size_t index) const noexcept { return has_record_ && index < values_.size(); }
  // The value of field index when the record holds it whole already (not
  // left in the row or in the file), else nullptr.
  const TFieldValue* HeldValue(std::size_t index) const noexcept {
    if (!Holds(index)) return nullptr;
    const TEntry& entry = values_[index];
    return entry.place == TPlace::kHeld ? &entry.value : nullptr;
  }
  // The value of field index (Holds(index)); blob bytes left in the row are
  // copied in first, and a blob in the file has empty bytes (see InFile).
  const TFieldValue& Value(std::size_t index) const {
    TEntry& entry = values_[index];
    if (entry.place == TPlace::kInRow) TakeFromRow(index);
    return entry.value;
  }
  // The bytes of blob field index without a copy, while they are in the row
  // or held (Holds(index) and not InFile(index)).
  std::string_view Bytes(std::size_t index) const;
  // Where the bytes of blob field index are in the file, nullptr when they
  // are not there (read already, or not deferred, or null).
  const TStoredBlob* InFile(std::size_t index) const noexcept {
    const TEntry& entry = values_[index];
    return entry.place == TPlace::kInFile ? &entry.stored : nullptr;
  }
  // Keeps bytes, read from the file, as the value of blob field index.
  void Hold(std::size_t index, std::string bytes) const;

 private:
  // Copies the bytes of blob field index from the row into the record.
  void TakeFromRow(std::size_t index) const;

  std::vector<TSlot> slots_;
  int rowid_column_ = -1;
  // The statement whose current row holds the record's blob bytes, nullptr
  // when none is left there.
  const TStatement* row_ = nullptr;
  bool blobs_in_row_ = false;  // some blob's bytes are still in the row
  bool has_record_ = false;
  mutable std::vector<TEntry> values_;
};

}  // namespace talvinor
