#pragma once
// Kinds of field, their names and groups, and the kind a stored column calls for.
#include <string_view>

namespace talvinor {

enum TFieldType {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftWord,
  ftFloat,
  ftCurrency,
  ftDate,
  ftTime,
  ftDateTime,
  ftAutoInc,
  ftBlob,
  ftMemo,
  ftGraphic,
};

// Kinds that may be paired when a declared field is bound to a stored column.
enum class TFieldGroup { kText, kWholeNumber, kFloatingPoint, kDateTime, kBlob, kOther };

// "String", "Float", "Memo", "Graphic", "Integer", ... as failure messages show them.
std::string_view FieldTypeName(TFieldType type) noexcept;
TFieldGroup FieldGroup(TFieldType type) noexcept;

// The field kind and size for a column's declared type (see data/README.md for
// the whole mapping): CHAR(30) gives ftString of size 30, MONEY ftCurrency.
struct TColumnType {
  TFieldType type = ftString;
  int size = 0;
};
TColumnType ColumnTypeOf(std::string_view declared_type);

}  // namespace talvinor
