#include "data/internal/value_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace talvinor {
namespace {

// The digits of magnitude with decimals digits after the point (no sign),
// correctly rounded as "%.*f" gives them, split at the point. to_chars writes
// them without a format string to read or a locale to consult.
struct FixedDigits {
  // 309 digits before the point at most, and no locale has more than a few decimals.
  char text[400];
  std::size_t whole = 0;     // digits before the point
  std::size_t fraction = 0;  // digits after it, which follow the point at text[whole]
  bool all_zero = true;

  std::string_view Whole() const noexcept { return {text, whole}; }
  std::string_view Fraction() const noexcept { return {text + whole + 1, fraction}; }
};

void Fixed(double magnitude, int decimals, FixedDigits& digits) {
  const int precision = decimals < 0 ? 0 : (decimals > 30 ? 30 : decimals);
  const std::to_chars_result written =
      std::to_chars(digits.text, digits.text + sizeof digits.text, magnitude, std::chars_format::fixed, precision);
  const std::size_t size = static_cast<std::size_t>(written.ptr - digits.text);
  digits.whole = precision > 0 ? size - static_cast<std::size_t>(precision) - 1 : size;
  digits.fraction = static_cast<std::size_t>(precision);
  for (std::size_t i = 0; i < size; ++i) {
    digits.all_zero = digits.all_zero && (digits.text[i] == '0' || digits.text[i] == '.');
  }
}

// whole with separator inserted by the POSIX grouping rule, appended to out.
void AppendGrouped(std::string& out, std::string_view whole, const std::string& grouping,
                   const std::string& separator) {
  if (separator.empty() || grouping.empty()) {
    out += whole;
    return;
  }
  // The groups from the right: sizes[i] digits, the leftmost part the rest.
  std::size_t sizes[400];
  std::size_t count = 0;
  std::size_t remaining = whole.size();
  std::size_t group_index = 0;
  int group = 0;
  while (true) {
    if (group_index < grouping.size()) group = static_cast<unsigned char>(grouping[group_index++]);
    if (group <= 0 || group == CHAR_MAX || remaining <= static_cast<std::size_t>(group)) break;
    sizes[count++] = static_cast<std::size_t>(group);
    remaining -= static_cast<std::size_t>(group);
  }
  out.append(whole, 0, remaining);
  std::size_t at = remaining;
  while (count > 0) {
    const std::size_t size = sizes[--count];
    out += separator;
    out.append(whole, at, size);
    at += size;
  }
}

// tm written by format in locale. A blank after the format makes every text
// at least one byte long, so strftime_l's 0 can only mean that the buffer is
// short: it then grows until the text fits, and no text is ever cut to "".
std::string Strftime(const std::string& format, const std::tm& tm, locale_t locale) {
  if (format.empty()) return {};
  const std::string pattern = format + ' ';
  std::string buffer(64 + format.size() * 8, '\0');
  for (;;) {
    const std::size_t size = strftime_l(buffer.data(), buffer.size(), pattern.c_str(), &tm, locale);
    if (size > 0) {
      buffer.resize(size - 1);
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::string FloatText(double value, std::string_view decimal_separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (value == 0) return "0";
  // 15 significant digits, correctly rounded: "d.dddddddddddddde+XX".
  char scientific[32];
  const std::to_chars_result written =
      std::to_chars(scientific, scientific + sizeof scientific, std::fabs(value), std::chars_format::scientific, 14);
  std::string digits;
  digits += scientific[0];
  digits.append(scientific + 2, 14);
  int exponent = 0;
  std::from_chars(scientific[17] == '+' ? scientific + 18 : scientific + 17, written.ptr, exponent);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string text = value < 0 ? "-" : "";
  if (exponent >= -4 && exponent < 15) {
    if (exponent < 0) {
      text += '0';
      text += decimal_separator;
      text.append(static_cast<std::size_t>(-exponent - 1), '0');
      text += digits;
    } else {
      const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= whole) {
        text += digits;
        text.append(whole - digits.size(), '0');
      } else {
        text.append(digits, 0, whole);
        text += decimal_separator;
        text.append(digits, whole);
      }
    }
  } else {
    text += digits[0];
    if (digits.size() > 1) {
      text += decimal_separator;
      text.append(digits, 1);
    }
    text += 'E';
    text += std::to_string(exponent);
  }
  return text;
}

std::string FixedText(double value, int decimals, std::string_view decimal_separator) {
  if (!std::isfinite(value)) return FloatText(value, decimal_separator);
  FixedDigits digits;
  Fixed(std::fabs(value), decimals, digits);
  std::string text = value < 0 && !digits.all_zero ? "-" : "";
  text += digits.Whole();
  if (digits.fraction > 0) {
    text += decimal_separator;
    text += digits.Fraction();
  }
  return text;
}

std::string CurrencyText(double value, const TCurrencyFormat& format) {
  if (!std::isfinite(value)) return FloatText(value, format.decimal_point);
  FixedDigits digits;
  Fixed(std::fabs(value), format.decimals, digits);
  std::string number;
  AppendGrouped(number, digits.Whole(), format.grouping, format.thousands_separator);
  if (digits.fraction > 0) {
    number += format.decimal_point;
    number += digits.Fraction();
  }

  const bool negative = value < 0 && !digits.all_zero;
  const bool symbol_first = negative ? format.negative_symbol_first : format.positive_symbol_first;
  const int separation = negative ? format.negative_separation : format.positive_separation;
  const int position = negative ? format.negative_sign_position : format.positive_sign_position;
  const std::string& sign = negative ? format.negative_sign : format.positive_sign;
  const std::string& symbol = format.symbol;

  // Separation 1 puts a blank between the value and the symbol (with its sign
  // when the two touch); separation 2 puts it between sign and symbol when
  // they touch, else between the sign and the value.
  const auto join = [](std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (std::string_view part : parts) size += part.size();
    std::string joined;
    joined.reserve(size);
    for (std::string_view part : parts) joined += part;
    return joined;
  };
  const std::string_view space1 = separation == 1 ? " " : "";
  const std::string_view space2 = separation == 2 && !sign.empty() ? " " : "";

  if (position == 0) {
    return symbol_first ? join({"(", symbol, space1, number, ")"}) : join({"(", number, space1, symbol, ")"});
  }
  if (symbol_first) {
    switch (position) {
      case 2: return join({symbol, space1, number, space2, sign});
      case 4: return join({symbol, space2, sign, space1, number});
      default: return join({sign, space2, symbol, space1, number});  // 1 and 3
    }
  }
  switch (position) {
    case 1: return join({sign, space2, number, space1, symbol});
    case 3: return join({number, space1, sign, space2, symbol});
    default: return join({number, space1, symbol, space2, sign});  // 2 and 4
  }
}

namespace {

// Writes value's decimal digits at out, at least min_digits of them (zeros in
// front), and returns the end: eleven characters at most. Two digits a step:
// a table of orders shows two dates a row.
char* PutNumber(char* out, int value, int min_digits = 1) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char digits[12];
  int count = 0;  // written from the right end of digits
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  while (magnitude >= 100) {
    const unsigned pair = (magnitude % 100) * 2;
    magnitude /= 100;
    digits[11 - count++] = kPairs[pair + 1];
    digits[11 - count++] = kPairs[pair];
  }
  if (magnitude >= 10) {
    digits[11 - count++] = kPairs[magnitude * 2 + 1];
    digits[11 - count++] = kPairs[magnitude * 2];
  } else {
    digits[11 - count++] = static_cast<char>('0' + magnitude);
  }
  while (count < min_digits) digits[11 - count++] = '0';
  if (value < 0) *out++ = '-';
  std::memcpy(out, digits + 12 - count, static_cast<std::size_t>(count));
  return out + count;
}

// The default (C locale) texts, written digit by digit into a buffer and
// made a string once: a table of orders shows two dates a row. The room
// holds a date and a time whatever numbers they carry (35 + 1 + 29).
constexpr std::size_t kDefaultTextRoom = 96;

char* PutDefaultDate(char* out, const TDate& date) {
  out = PutNumber(out, date.month);
  *out++ = '/';
  out = PutNumber(out, date.day);
  *out++ = '/';
  return PutNumber(out, date.year);
}

char* PutDefaultTime(char* out, const TTimeOfDay& time) {
  const int hour12 = time.hour % 12 == 0 ? 12 : time.hour % 12;
  out = PutNumber(out, hour12);
  *out++ = ':';
  out = PutNumber(out, time.minute, 2);
  *out++ = ':';
  out = PutNumber(out, time.second, 2);
  *out++ = ' ';
  *out++ = time.hour < 12 ? 'A' : 'P';
  *out++ = 'M';
  return out;
}

bool IsMidnight(const TTimeOfDay& time) { return time.hour == 0 && time.minute == 0 && time.second == 0; }

}  // namespace

std::string DateText(const TDate& date, const TFormatSettings& settings) {
  if (!settings.time_locale) {
    char text[kDefaultTextRoom];
    return std::string(text, PutDefaultDate(text, date));
  }
  return Strftime(settings.short_date_format, TmOf({date, {}}), settings.time_locale.get());
}

std::string TimeText(const TTimeOfDay& time, const TFormatSettings& settings) {
  if (!settings.time_locale) {
    char text[kDefaultTextRoom];
    return std::string(text, PutDefaultTime(text, time));
  }
  return Strftime(settings.long_time_format, TmOf({{2000, 1, 1}, time}), settings.time_locale.get());
}

std::string DateTimeText(const TDateTime& date_time, const TFormatSettings& settings) {
  const TTimeOfDay& time = date_time.time;
  if (!settings.time_locale) {
    char text[kDefaultTextRoom];
    char* end = PutDefaultDate(text, date_time.date);
    if (!IsMidnight(time)) {
      *end++ = ' ';
      end = PutDefaultTime(end, time);
    }
    return std::string(text, end);
  }
  std::string text = DateText(date_time.date, settings);
  if (!IsMidnight(time)) {
    text += ' ';
    text += TimeText(time, settings);
  }
  return text;
}

}  // namespace talvinor
