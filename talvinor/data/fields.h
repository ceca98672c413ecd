#pragma once
// The fields of a dataset: one column of the current record each, with the
// texts the pages show.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/memory_stream.h"
#include "data/field_type.h"

namespace talvinor {

class TDataSet;
class TField;

// OnGetText: called with the field, an output text that starts empty and
// whether the display text (true) or the edit text (false) is asked for;
// what the handler leaves in text is the field's text.
using TFieldGetTextEvent = std::function<void(TField& sender, std::string& text, bool display_text)>;

// The value of one field in the current record, as the dataset holds it.
struct TFieldValue {
  bool is_null = true;
  std::int64_t integer = 0;  // whole-number fields
  double real = 0;           // float and currency fields
  // Text, date, time and blob fields; a blob's bytes once they are read
  // (until then the dataset's reader knows where they are).
  std::string bytes;
};

// Base of every field. A declared field is owned by whoever declares it (the
// web module) and added to one dataset, which must not outlive it; a field
// that a dataset makes for a column is owned by the dataset. Reading a value
// needs the dataset open; with no current record (an empty dataset) every
// value is null. Reading a closed dataset throws EDatabaseError
// "<dataset>: Dataset is closed".
class TField {
 public:
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;
  virtual ~TField() = default;

  const std::string& FieldName() const noexcept { return field_name_; }
  int Size() const noexcept { return size_; }
  TFieldType DataType() const noexcept { return data_type_; }
  // The heading of the field: its name unless another label was set.
  const std::string& DisplayLabel() const noexcept;
  void SetDisplayLabel(std::string label) { display_label_ = std::move(label); }
  // The dataset the field belongs to, nullptr before it is added to one.
  TDataSet* DataSet() const noexcept { return dataset_; }

  TFieldGetTextEvent OnGetText;

  bool IsNull() const;
  // OnGetText's text when a handler is set, else the text of the field's class.
  std::string DisplayText() const;
  std::string EditText() const;
  // The value as text: stored text and blob bytes as they are, other kinds as
  // their edit text without a handler; "" for null.
  virtual std::string AsString() const;

 protected:
  TField(std::string field_name, TFieldType data_type, int size);
  // The text of the class for the current value, display or edit.
  virtual std::string ClassText(bool display_text) const = 0;
  // The current record's value; throws when the dataset is closed.
  const TFieldValue& Value() const;
  // The current record's stored bytes of a blob field, without a copy; the
  // view lives until the dataset moves or closes.
  std::string_view BlobBytes() const;
  // Writes those bytes at stream's position, without a copy in between.
  void WriteBlob(TStream& stream) const;

 private:
  friend class TDataSet;
  std::string field_name_;
  TFieldType data_type_;
  int size_;
  std::string display_label_;
  TDataSet* dataset_ = nullptr;
  std::size_t index_ = 0;  // position among the dataset's fields
};

// A text of at most Size characters. Stored text longer than Size is given whole.
class TStringField : public TField {
 public:
  explicit TStringField(std::string field_name, int size = 20);
  std::string AsString() const override;

 protected:
  std::string ClassText(bool display_text) const override;
};

// Fields whose value is a number.
class TNumericField : public TField {
 public:
  // The value as a signed 32-bit integer: a fraction is rounded to the nearest
  // whole number, halves to the even one (2.5 gives 2, 3.5 gives 4); values
  // beyond the range give the nearest end of it; null and NaN give 0.
  virtual std::int32_t AsInteger() const = 0;
  // The value as a double; null gives 0.
  virtual double AsFloat() const = 0;

 protected:
  using TField::TField;
};

// A 64-bit floating-point value; texts by FloatText with the locale's separator.
class TFloatField : public TNumericField {
 public:
  explicit TFloatField(std::string field_name);
  std::int32_t AsInteger() const override;
  double AsFloat() const override;

 protected:
  TFloatField(std::string field_name, TFieldType data_type);
  std::string ClassText(bool display_text) const override;
};

// A float field shown as money: the locale's currency format for display,
// fixed notation with the currency's decimals for editing.
class TCurrencyField : public TFloatField {
 public:
  explicit TCurrencyField(std::string field_name);

 protected:
  std::string ClassText(bool display_text) const override;
};

// A whole number (read as 64 bits, whatever the kind); texts in decimal digits.
class TIntegerField : public TNumericField {
 public:
  explicit TIntegerField(std::string field_name);
  std::int32_t AsInteger() const override;
  double AsFloat() const override;
  // The whole stored value.
  std::int64_t AsLargeInt() const;

 protected:
  TIntegerField(std::string field_name, TFieldType data_type);
  std::string ClassText(bool display_text) const override;
};

class TSmallintField : public TIntegerField {
 public:
  explicit TSmallintField(std::string field_name);
};

class TWordField : public TIntegerField {
 public:
  explicit TWordField(std::string field_name);
};

class TAutoIncField : public TIntegerField {
 public:
  explicit TAutoIncField(std::string field_name);
};

// A date-time stored as 'YYYY-MM-DD HH:MM:SS' text: the short date, and the
// long time unless it is midnight. Date and time fields show one part each.
// A stored text that is no such date is shown as it is.
class TDateTimeField : public TField {
 public:
  explicit TDateTimeField(std::string field_name);

 protected:
  TDateTimeField(std::string field_name, TFieldType data_type);
  std::string ClassText(bool display_text) const override;
};

class TDateField : public TDateTimeField {
 public:
  explicit TDateField(std::string field_name);
};

class TTimeField : public TDateTimeField {
 public:
  explicit TTimeField(std::string field_name);
};

// A value of any length, kept as stored bytes. Its texts are "(Blob)",
// "(Memo)" or "(Graphic)", in capitals when the field holds a value.
class TBlobField : public TField {
 public:
  explicit TBlobField(std::string field_name, int size = 0);
  TFieldType BlobType() const noexcept { return DataType(); }
  // The stored bytes; the view lives until the dataset moves or closes.
  std::string_view AsBytes() const;
  std::string AsString() const override;
  // Writes every stored byte at the stream's position (nothing for null or
  // empty), leaving the position after the last one.
  void SaveToStream(TStream& stream) const;

 protected:
  TBlobField(std::string field_name, TFieldType blob_type, int size);
  std::string ClassText(bool display_text) const override;
};

// A text of any length; AsString gives all of it.
class TMemoField : public TBlobField {
 public:
  explicit TMemoField(std::string field_name, int size = 0);
};

// A picture in the graphic-field layout, read without any conversion.
class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(std::string field_name, int size = 0);
};

// A new field of the class for type (ftUnknown gives a string field).
std::unique_ptr<TField> MakeField(TFieldType type, std::string field_name, int size);

}  // namespace talvinor
