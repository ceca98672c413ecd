/*
 * Turns the big-endian bytes of server values into numbers and ISO 8601 texts, and a few numbers
 * back into bytes. Each FromBinary function checks the length first and answers nullopt for bytes
 * it cannot read, so callers must test the result. Integers, floats, dates, times and row places
 * all pass through ReadBigEndian, which sign-extends; callers wanting unsigned bits cut the
 * extension off again. A numeric takes two steps: DecimalFromBinary builds a text and
 * DecimalToDouble parses it. The functions share no state and may be called in any order.
 */
#include "data/postgresql/binary_values.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talvinor {
namespace {

// Days from 2000-01-01, the server's epoch, to year/month/day (proleptic
// Gregorian calendar), by the civil-from-days rule.
void CivilFromDays(std::int64_t days_since_2000, std::int64_t& year, unsigned& month, unsigned& day) noexcept {
  // Counts days from 0000-03-01, so that a leap day falls at the end of its counting year. Day 0
  // gives z = 730425, era 4, doe 146037, yoe 399, doy 306 and mp 10, which is 2000-01-01.
  const std::int64_t z = days_since_2000 + 10957 + 719468;  // 10957 days from 1970 to 2000
  // Division truncates toward zero, so a negative z is moved down first; doe then stays within 0
  // to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a counting year that began the March before, hence the extra 1.
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}

// value in decimal with at least width digits (zeros ahead); value >= 0.
void AppendDigits(std::string& out, std::uint64_t value, int width) {
  // A 64-bit value has at most 20 digits; width must not exceed the 24 places here.
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < width) digits[count++] = '0';
  while (count > 0) out.push_back(digits[--count]);
}

// Tests the year before appending, so out is unchanged when the answer is false.
bool AppendDate(std::string& out, std::int64_t days) {
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, year, month, day);
  if (year < 0 || year > 9999) return false;
  AppendDigits(out, static_cast<std::uint64_t>(year), 4);
  out += '-';
  AppendDigits(out, month, 2);
  out += '-';
  AppendDigits(out, day, 2);
  return true;
}

// micros must not be negative, since its parts are cast to unsigned.
void AppendTime(std::string& out, std::int64_t micros) {
  const std::int64_t seconds = micros / 1000000;
  auto fraction = static_cast<unsigned>(micros % 1000000);
  AppendDigits(out, static_cast<std::uint64_t>(seconds / 3600), 2);
  out += ':';
  AppendDigits(out, static_cast<std::uint64_t>(seconds / 60 % 60), 2);
  out += ':';
  AppendDigits(out, static_cast<std::uint64_t>(seconds % 60), 2);
  // Also keeps 0 out of the loop below, which would never end on it.
  if (fraction == 0) return;
  int digits = 6;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  out += '.';
  // The width left over keeps the zeros ahead: 50000 micros shrinks to 5 with 2 digits, giving
  // .05.
  AppendDigits(out, fraction, digits);
}

// Rounds toward minus infinity where plain division rounds toward zero: -1 by a day's micros gives
// -1, not 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) noexcept {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

void AppendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

TServerValueKind ServerValueKind(unsigned type) noexcept {
  switch (type) {
    case kInt2Type:
    case kInt4Type:
    case kInt8Type:
    case kOidType: return TServerValueKind::kWhole;
    case kFloat4Type:
    case kFloat8Type: return TServerValueKind::kReal;
    case kNumericType: return TServerValueKind::kDecimal;
    case kTextType:
    case kVarcharType:
    case kBpcharType:
    case kNameType:
    case kByteaType: return TServerValueKind::kText;
    case kDateType: return TServerValueKind::kDate;
    case kTimeType: return TServerValueKind::kTime;
    case kTimestampType:
    case kTimestampTzType: return TServerValueKind::kTimestamp;
    case kBoolType: return TServerValueKind::kBool;
    case kTidType: return TServerValueKind::kTid;
    default: return TServerValueKind::kOther;
  }
}

std::int64_t ReadBigEndian(std::string_view bytes) noexcept {
  std::uint64_t value = 0;
  for (const char c : bytes) value = (value << 8) | static_cast<unsigned char>(c);
  // Sign-extend from the value's width.
  const int bits = static_cast<int>(bytes.size()) * 8;
  // Only widths under 64 bits need this, and a shift by 64 would be undefined. The two bytes FF FE
  // read as 65534 and become -2.
  if (bits > 0 && bits < 64 && (value >> (bits - 1)) != 0) value |= ~std::uint64_t{0} << bits;
  return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> WholeFromBinary(std::string_view bytes) noexcept {
  if (bytes.size() != 2 && bytes.size() != 4 && bytes.size() != 8) return std::nullopt;
  return ReadBigEndian(bytes);
}

std::optional<double> RealFromBinary(std::string_view bytes) noexcept {
  if (bytes.size() == 8) return std::bit_cast<double>(static_cast<std::uint64_t>(ReadBigEndian(bytes)));
  if (bytes.size() == 4) {
    // The cast to 32 bits drops the sign extension, leaving the float's own bits; widening to
    // double is exact.
    return static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(ReadBigEndian(bytes))));
  }
  return std::nullopt;
}

// A numeric is four 16-bit words (digit count, weight, sign, display scale,
// which the value does not need)
// and its base-10000 digits, the first at 10000^weight.
std::optional<std::string> DecimalFromBinary(std::string_view bytes) {
  if (bytes.size() < 8) return std::nullopt;
  const auto word = [&](std::size_t i) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[2 * i]) << 8) |
                                      static_cast<unsigned char>(bytes[2 * i + 1]));
  };
  const std::size_t count = word(0);
  // Signed, because a value below 1 has a negative weight: 0.0001 is the digit 1 at weight -1.
  const auto weight = static_cast<std::int16_t>(word(1));
  const std::uint16_t sign = word(2);
  // Ties the digit count to the real length, which keeps the word reads in the loop within bytes.
  if (bytes.size() != 8 + 2 * count) return std::nullopt;
  if (sign == 0xC000) return std::string("NaN");
  if (sign == 0xD000) return std::string("Infinity");
  if (sign == 0xF000) return std::string("-Infinity");
  if (sign != 0 && sign != 0x4000) return std::nullopt;
  std::string digits;  // every base-10000 digit as four decimal digits
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint16_t d = word(4 + i);
    if (d > 9999) return std::nullopt;
    // Four places each, or later digits would shift. 12.5 arrives as 12 and 5000 at weight 0 and
    // becomes 0.00125000e4.
    AppendDigits(digits, d, 4);
  }
  // digits stands for 0.<digits> * 10000^(weight+1); the text is an exponent form
  // that strtod reads exactly as the plain decimal.
  std::string text = sign == 0x4000 ? "-0." : "0.";
  // Zero may come with no digits at all; the text still needs one after the point.
  text += digits.empty() ? "0" : digits;
  text += "e";
  text += std::to_string(4 * (static_cast<long>(weight) + 1));
  return text;
}

double DecimalToDouble(const std::string& decimal) noexcept {
  if (decimal == "NaN") return std::nan("");
  if (decimal == "Infinity") return HUGE_VAL;
  if (decimal == "-Infinity") return -HUGE_VAL;
  // A magnitude too large for a double comes back as an infinity.
  return std::strtod(decimal.c_str(), nullptr);
}

std::optional<std::string> DateFromBinary(std::string_view bytes) {
  if (bytes.size() != 4) return std::nullopt;
  std::string out;
  if (!AppendDate(out, ReadBigEndian(bytes))) return std::nullopt;
  return out;
}

std::optional<std::string> TimeFromBinary(std::string_view bytes) {
  if (bytes.size() != 8) return std::nullopt;
  const std::int64_t micros = ReadBigEndian(bytes);
  // The upper bound is included, so the end of the day reads as 24:00:00.
  if (micros < 0 || micros > 86400LL * 1000000) return std::nullopt;
  std::string out;
  AppendTime(out, micros);
  return out;
}

std::optional<std::string> TimestampFromBinary(std::string_view bytes) {
  if (bytes.size() != 8) return std::nullopt;
  const std::int64_t micros = ReadBigEndian(bytes);
  constexpr std::int64_t kDay = 86400LL * 1000000;
  // Floored, so the time left over is never negative: -1 micros is day -1 and reads 1999-12-31
  // 23:59:59.999999.
  const std::int64_t days = FloorDiv(micros, kDay);
  std::string out;
  if (!AppendDate(out, days)) return std::nullopt;
  out += ' ';
  AppendTime(out, micros - days * kDay);
  return out;
}

std::optional<std::int64_t> TidFromBinary(std::string_view bytes) noexcept {
  if (bytes.size() != 6) return std::nullopt;
  // The masks undo ReadBigEndian's sign extension, which would otherwise spill over the
  // neighbouring bits. Block 1 with offset 2 gives 65538, and 48 bits in all never make a negative
  // number.
  const auto block = static_cast<std::uint64_t>(ReadBigEndian(bytes.substr(0, 4))) & 0xFFFFFFFFu;
  const auto offset = static_cast<std::uint64_t>(ReadBigEndian(bytes.substr(4, 2))) & 0xFFFFu;
  return static_cast<std::int64_t>((block << 16) | offset);
}

// Reverses TidFromBinary: the upper 32 of the low 48 bits go first, then the lower 16. Bits above
// those are dropped.
std::string TidToBinary(std::int64_t place) {
  std::string out;
  const auto value = static_cast<std::uint64_t>(place);
  AppendBigEndian(out, (value >> 16) & 0xFFFFFFFFu, 4);
  AppendBigEndian(out, value & 0xFFFFu, 2);
  return out;
}

std::string Int8ToBinary(std::int64_t value) {
  std::string out;
  AppendBigEndian(out, static_cast<std::uint64_t>(value), 8);
  return out;
}

std::string Float8ToBinary(double value) {
  std::string out;
  AppendBigEndian(out, std::bit_cast<std::uint64_t>(value), 8);
  return out;
}

std::string RealText(double value) {
  if (std::isinf(value)) return value > 0 ? "Inf" : "-Inf";
  char text[40];
  std::snprintf(text, sizeof text, "%.15g", value);
  std::string out(text);
  // 2 prints as "2" and becomes "2.0"; 1e+300 has an exponent but no point, so the ".0" goes in
  // ahead of the e. A text that already has a point stays as it is.
  if (out.find_first_of(".e") == std::string::npos) {
    out += ".0";
  } else if (const std::size_t e = out.find('e'); e != std::string::npos && out.find('.') == std::string::npos) {
    out.insert(e, ".0");
  }
  return out;
}

}  // namespace talvinor
