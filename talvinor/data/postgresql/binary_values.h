#pragma once
// The values of a server's binary results, read as the dataset layer reads
// the same values from a database file: numbers as numbers, money through
// its decimal text, dates and times as their ISO 8601 text. No server
// setting (DateStyle, extra_float_digits, lc_monetary, TimeZone) changes
// any of them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvinor {

// The type identifiers of the server's built-in types the layer reads (a
// domain's values come as its base type's).
enum TServerType : unsigned {
  kBoolType = 16,
  kByteaType = 17,
  kNameType = 19,
  kInt8Type = 20,
  kInt2Type = 21,
  kInt4Type = 23,
  kTextType = 25,
  kOidType = 26,
  kTidType = 27,
  kFloat4Type = 700,
  kFloat8Type = 701,
  kBpcharType = 1042,
  kVarcharType = 1043,
  kDateType = 1082,
  kTimeType = 1083,
  kTimestampType = 1114,
  kTimestampTzType = 1184,
  kNumericType = 1700,
};

// What a binary value of type is, for the layer.
enum class TServerValueKind { kWhole, kReal, kDecimal, kText, kDate, kTime, kTimestamp, kBool, kTid, kOther };
TServerValueKind ServerValueKind(unsigned type) noexcept;

// Big-endian whole numbers of a binary value.
std::int64_t ReadBigEndian(std::string_view bytes) noexcept;

// A binary whole number (int2, int4, int8), nullopt for another width.
std::optional<std::int64_t> WholeFromBinary(std::string_view bytes) noexcept;
// A binary float4 or float8, every bit kept (-0.0, infinities, NaN).
std::optional<double> RealFromBinary(std::string_view bytes) noexcept;
// The decimal text of a binary numeric ("-12.50", "NaN", "Infinity"); nullopt
// when the bytes are no numeric.
std::optional<std::string> DecimalFromBinary(std::string_view bytes);
// The double nearest to a decimal text (correctly rounded); NaN and the
// infinities as the server writes them.
double DecimalToDouble(const std::string& decimal) noexcept;
// The ISO 8601 texts of binary dates and times: 'YYYY-MM-DD', 'HH:MM:SS'
// and 'YYYY-MM-DD HH:MM:SS', a fraction of a second after the seconds only
// when there is one (".25", six digits at most, trailing zeros dropped).
// nullopt for the bytes of no such value, or for a date outside the years
// 0 to 9999 (infinity included), which the layer cannot show.
std::optional<std::string> DateFromBinary(std::string_view bytes);
std::optional<std::string> TimeFromBinary(std::string_view bytes);
std::optional<std::string> TimestampFromBinary(std::string_view bytes);
// A row's place (its ctid) as one number, and back in its binary form.
std::optional<std::int64_t> TidFromBinary(std::string_view bytes) noexcept;
std::string TidToBinary(std::int64_t place);

// The binary forms of parameters.
std::string Int8ToBinary(std::int64_t value);
std::string Float8ToBinary(double value);

// The text of a number as a file's database gives it for a text field: up
// to 15 significant digits, a ".0" where the text would read as a whole
// number ("2.0", "1.0e+300"), "Inf", "-Inf"; NaN reads as null there, so it
// is not asked.
std::string RealText(double value);

}  // namespace talvinor
