/*
 * Turns the stored values of a dataset's current record into the numbers and texts that fields
 * give. A field keeps no copy of its value: it asks its dataset by index on each read, so the
 * result follows the dataset as it moves. DisplayText and EditText let an OnGetText handler take
 * the place of the class's own ClassText, while AsString goes past the handler. MakeField picks
 * the class for a kind, and the constructors pass that kind down to TField.
 */
#include "data/fields.h"

#include <cmath>
#include <limits>

#include "base/exceptions.h"
#include "data/dataset.h"
#include "data/format_settings.h"
#include "data/internal/dataset_reader.h"
#include "data/internal/iso_date_time.h"
#include "data/internal/value_text.h"

namespace talvinor {
namespace {

// The limits are tested before the cast because casting a double outside the range of int32 is
// undefined; 3e9 gives 2147483647. NaN needs its own test first, since it fails both comparisons
// and would reach the cast.
std::int32_t Saturated(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Clamps where a plain narrowing would lose the high bits: 4294967296 gives 2147483647, not 0.
std::int32_t Saturated(std::int64_t value) {
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

TField::TField(std::string field_name, TFieldType data_type, int size)
    : field_name_(std::move(field_name)), data_type_(data_type), size_(size) {}

// An empty label counts as none, so setting "" brings the field name back.
const std::string& TField::DisplayLabel() const noexcept {
  return display_label_.empty() ? field_name_ : display_label_;
}

const TFieldValue& TField::Value() const {
  // Only the missing dataset is handled here; a closed dataset or one without a current record is
  // left to ValueOf.
  if (dataset_ == nullptr) throw EDatabaseError("Field '" + field_name_ + "' has no dataset");
  return dataset_->ValueOf(index_);
}

std::string_view TField::BlobBytes() const {
  if (dataset_ == nullptr) throw EDatabaseError("Field '" + field_name_ + "' has no dataset");
  return dataset_->BlobBytes(index_);
}

void TField::WriteBlob(TStream& stream) const {
  if (dataset_ == nullptr) throw EDatabaseError("Field '" + field_name_ + "' has no dataset");
  dataset_->WriteBlob(index_, stream);
}

bool TField::IsNull() const { return Value().is_null; }

std::string TField::DisplayText() const {
  if (!OnGetText) return ClassText(true);
  std::string text;
  // The handler takes a non-const field, hence the cast. It should read the value through AsString
  // or a typed getter, because DisplayText or EditText on the same field would call the handler
  // again. Text it leaves empty stays empty; the class's text is not put in its place.
  OnGetText(const_cast<TField&>(*this), text, true);
  return text;
}

std::string TField::EditText() const {
  if (!OnGetText) return ClassText(false);
  std::string text;
  OnGetText(const_cast<TField&>(*this), text, false);
  return text;
}

// Classes whose ClassText is not the plain value, such as blobs with their "(MEMO)" texts, have to
// override this.
std::string TField::AsString() const { return ClassText(false); }

TStringField::TStringField(std::string field_name, int size) : TField(std::move(field_name), ftString, size) {}

// Null is not tested here, so a null value must come with empty bytes for the result to be "".
std::string TStringField::AsString() const { return Value().bytes; }

std::string TStringField::ClassText(bool) const { return Value().bytes; }

TFloatField::TFloatField(std::string field_name) : TFloatField(std::move(field_name), ftFloat) {}

TFloatField::TFloatField(std::string field_name, TFieldType data_type)
    : TNumericField(std::move(field_name), data_type, 0) {}

// Rounds before narrowing, as the cast alone would cut the fraction off: 2.7 gives 3, not 2.
std::int32_t TFloatField::AsInteger() const {
  const TFieldValue& value = Value();
  if (value.is_null) return 0;
  // rint rounds halves to even under the default rounding mode.
  return Saturated(std::rint(value.real));
}

double TFloatField::AsFloat() const {
  const TFieldValue& value = Value();
  return value.is_null ? 0 : value.real;
}

std::string TFloatField::ClassText(bool) const {
  const TFieldValue& value = Value();
  if (value.is_null) return {};
  return FloatText(value.real, CurrentFormatSettings().decimal_separator);
}

TCurrencyField::TCurrencyField(std::string field_name) : TFloatField(std::move(field_name), ftCurrency) {}

std::string TCurrencyField::ClassText(bool display_text) const {
  const TFieldValue& value = Value();
  if (value.is_null) return {};
  const TFormatSettings& settings = CurrentFormatSettings();
  if (display_text) return CurrencyText(value.real, settings.currency);
  // The edit text uses the numeric decimal separator, not the currency's own decimal point, and is
  // given no symbol or grouping; only the number of decimals comes from the currency format.
  return FixedText(value.real, settings.currency.decimals, settings.decimal_separator);
}

TIntegerField::TIntegerField(std::string field_name) : TIntegerField(std::move(field_name), ftInteger) {}

TIntegerField::TIntegerField(std::string field_name, TFieldType data_type)
    : TNumericField(std::move(field_name), data_type, 0) {}

std::int32_t TIntegerField::AsInteger() const { return Saturated(AsLargeInt()); }

// A double holds whole numbers exactly only up to 2^53, so 9007199254740993 comes out as
// 9007199254740992; AsLargeInt keeps every digit.
double TIntegerField::AsFloat() const { return static_cast<double>(AsLargeInt()); }

std::int64_t TIntegerField::AsLargeInt() const {
  const TFieldValue& value = Value();
  return value.is_null ? 0 : value.integer;
}

std::string TIntegerField::ClassText(bool) const {
  const TFieldValue& value = Value();
  return value.is_null ? std::string() : std::to_string(value.integer);
}

// These three differ from TIntegerField in their kind alone. No range goes with the kind: a word
// field holding 70000 gives 70000.
TSmallintField::TSmallintField(std::string field_name) : TIntegerField(std::move(field_name), ftSmallint) {}
TWordField::TWordField(std::string field_name) : TIntegerField(std::move(field_name), ftWord) {}
TAutoIncField::TAutoIncField(std::string field_name) : TIntegerField(std::move(field_name), ftAutoInc) {}

TDateTimeField::TDateTimeField(std::string field_name) : TDateTimeField(std::move(field_name), ftDateTime) {}

TDateTimeField::TDateTimeField(std::string field_name, TFieldType data_type)
    : TField(std::move(field_name), data_type, 0) {}

std::string TDateTimeField::ClassText(bool) const {
  const TFieldValue& value = Value();
  if (value.is_null) return {};
  const std::string& stored = value.bytes;
  const TFormatSettings& settings = CurrentFormatSettings();
  switch (DataType()) {
    case ftDate:
      if (auto date_time = ParseIsoDateTime(stored)) return DateText(date_time->date, settings);
      break;
    case ftTime:
      // A time column may hold a bare time or a full date-time. The second form is tried when the
      // first does not parse, and only its time part is shown.
      if (auto time = ParseIsoTime(stored)) return TimeText(*time, settings);
      if (auto date_time = ParseIsoDateTime(stored)) return TimeText(date_time->time, settings);
      break;
    default:
      if (auto date_time = ParseIsoDateTime(stored)) return DateTimeText(*date_time, settings);
      break;
  }
  // Reached when no parse succeeded; the breaks above lead here so that unreadable text is still
  // shown.
  return stored;
}

TDateField::TDateField(std::string field_name) : TDateTimeField(std::move(field_name), ftDate) {}
TTimeField::TTimeField(std::string field_name) : TDateTimeField(std::move(field_name), ftTime) {}

TBlobField::TBlobField(std::string field_name, int size) : TBlobField(std::move(field_name), ftBlob, size) {}

TBlobField::TBlobField(std::string field_name, TFieldType blob_type, int size)
    : TField(std::move(field_name), blob_type, size) {}

std::string_view TBlobField::AsBytes() const { return BlobBytes(); }

std::string TBlobField::AsString() const { return std::string(BlobBytes()); }

void TBlobField::SaveToStream(TStream& stream) const { WriteBlob(stream); }

std::string TBlobField::ClassText(bool) const {
  std::string text = "(" + std::string(FieldTypeName(DataType())) + ")";
  if (!Value().is_null) {
    // Changes ASCII letters only, whatever the locale, and leaves the parentheses alone. A blob
    // that is empty but not null still counts as a value and gets capitals.
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

TMemoField::TMemoField(std::string field_name, int size) : TBlobField(std::move(field_name), ftMemo, size) {}
TGraphicField::TGraphicField(std::string field_name, int size) : TBlobField(std::move(field_name), ftGraphic, size) {}

// The size reaches only the string and blob classes; the numeric and date classes take none and
// report 0.
std::unique_ptr<TField> MakeField(TFieldType type, std::string field_name, int size) {
  switch (type) {
    case ftSmallint: return std::make_unique<TSmallintField>(std::move(field_name));
    case ftInteger: return std::make_unique<TIntegerField>(std::move(field_name));
    case ftWord: return std::make_unique<TWordField>(std::move(field_name));
    case ftAutoInc: return std::make_unique<TAutoIncField>(std::move(field_name));
    case ftFloat: return std::make_unique<TFloatField>(std::move(field_name));
    case ftCurrency: return std::make_unique<TCurrencyField>(std::move(field_name));
    case ftDate: return std::make_unique<TDateField>(std::move(field_name));
    case ftTime: return std::make_unique<TTimeField>(std::move(field_name));
    case ftDateTime: return std::make_unique<TDateTimeField>(std::move(field_name));
    case ftBlob: return std::make_unique<TBlobField>(std::move(field_name), size);
    case ftMemo: return std::make_unique<TMemoField>(std::move(field_name), size);
    case ftGraphic: return std::make_unique<TGraphicField>(std::move(field_name), size);
    case ftString:
    case ftUnknown: break;
  }
  // Kept after the switch so that a value outside the enumerators also gives a string field. The
  // name is still intact here, since the cases that move it return at once.
  return std::make_unique<TStringField>(std::move(field_name), size);
}

}  // namespace talvinor
