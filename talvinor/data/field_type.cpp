/*
 * Maps a column's declared type to a field kind and size, and gives a kind its printable name and
 * its pairing group. ColumnTypeOf cuts off a size in parentheses, looks the bare upper-case name
 * up in a fixed table, and falls back on substring rules for names missing there. The functions do
 * not call each other and keep no state that changes between calls.
 */
#include "data/field_type.h"

#include <charconv>
#include <string>

#include "base/letter_case.h"
#include "data/internal/trim_blanks.h"

namespace talvinor {

std::string_view FieldTypeName(TFieldType type) noexcept {
  switch (type) {
    case ftUnknown: return "Unknown";
    case ftString: return "String";
    case ftSmallint: return "Smallint";
    case ftInteger: return "Integer";
    case ftWord: return "Word";
    case ftFloat: return "Float";
    case ftCurrency: return "Currency";
    case ftDate: return "Date";
    case ftTime: return "Time";
    case ftDateTime: return "DateTime";
    case ftAutoInc: return "AutoInc";
    case ftBlob: return "Blob";
    case ftMemo: return "Memo";
    case ftGraphic: return "Graphic";
  }
  return "Unknown";
}

TFieldGroup FieldGroup(TFieldType type) noexcept {
  switch (type) {
    case ftString: return TFieldGroup::kText;
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc: return TFieldGroup::kWholeNumber;
    case ftFloat:
    case ftCurrency: return TFieldGroup::kFloatingPoint;
    case ftDate:
    case ftTime:
    case ftDateTime: return TFieldGroup::kDateTime;
    case ftBlob:
    case ftMemo:
    case ftGraphic: return TFieldGroup::kBlob;
    case ftUnknown: break;
  }
  return TFieldGroup::kOther;
}

TColumnType ColumnTypeOf(std::string_view declared_type) {
  // "VARCHAR (30)" -> name "VARCHAR", size 30; the size is the first number.
  std::string_view name = declared_type;
  int size = 0;
  if (const std::size_t open = declared_type.find('('); open != std::string_view::npos) {
    name = declared_type.substr(0, open);
    std::string_view rest = TrimBlanks(declared_type.substr(open + 1));
    // Parsing stops at the first character that is no digit, so "10,2)" gives 10; text without a
    // leading number, or with one too large for int, leaves size at 0.
    std::from_chars(rest.data(), rest.data() + rest.size(), size);
    if (size < 0) size = 0;
  }
  const std::string upper = UpperCase(TrimBlanks(name));

  struct Named {
    std::string_view name;
    TFieldType type;
  };
  static constexpr Named kNamed[] = {
      {"INTEGER", ftInteger},   {"INT", ftInteger},        {"SMALLINT", ftSmallint},
      {"WORD", ftWord},         {"AUTOINC", ftAutoInc},    {"FLOAT", ftFloat},
      {"REAL", ftFloat},        {"DOUBLE", ftFloat},       {"DOUBLE PRECISION", ftFloat},
      {"MONEY", ftCurrency},    {"DATE", ftDate},          {"TIME", ftTime},
      {"DATETIME", ftDateTime}, {"TIMESTAMP", ftDateTime}, {"CHAR", ftString},
      {"VARCHAR", ftString},    {"TEXT", ftString},        {"MEMO", ftMemo},
      {"GRAPHIC", ftGraphic},   {"BLOB", ftBlob},
  };
  for (const Named& named : kNamed) {
    if (upper == named.name) {
      // Of the listed kinds only text keeps the size: "CHAR(30)" gives 30, while "INTEGER(11)"
      // gives 0.
      return {named.type, named.type == ftString ? size : 0};
    }
  }

  // Any other declared type: SQLite's own affinity rules decide. A column
  // without a type (also every computed result column) is read as text.
  const auto has = [&upper](std::string_view part) { return upper.find(part) != std::string::npos; };
  // Tested before the parts, as an empty name matches none of them and would otherwise end as
  // ftFloat.
  if (upper.empty()) return {ftString, 0};
  // The order decides when several parts match, so "INT" wins over the others. "BIGINT" ends here,
  // "NVARCHAR(40)" at the next test with size 40, and "DECIMAL(10,2)" passes them all and becomes
  // ftFloat.
  if (has("INT")) return {ftInteger, 0};
  if (has("CHAR") || has("CLOB") || has("TEXT")) return {ftString, size};
  if (has("BLOB")) return {ftBlob, 0};
  return {ftFloat, 0};
}

}  // namespace talvinor
