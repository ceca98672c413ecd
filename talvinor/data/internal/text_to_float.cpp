/*
 * Turns text into a double in two stages: CNumeral checks the whole text and rewrites it with a
 * '.' as its point, then strtod converts the result. An empty numeral marks a rejected text. The
 * check comes first because strtod alone would also take hex, "inf" or a numeral with other
 * characters after it.
 */
#include "data/internal/text_to_float.h"

#include <locale.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/exceptions.h"
#include "data/format_settings.h"
#include "data/internal/trim_blanks.h"

namespace talvinor {
namespace {

[[noreturn]] void Fail(std::string_view text, TFloatFailure failure, bool overflow) {
  if (failure == TFloatFailure::kConvert) {
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  }
  if (overflow) throw EVariantError("Overflow while converting variant of type (String) into type (Double)");
  throw EVariantError("Could not convert variant of type (String) into type (Double)");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The numeral in the C form strtod reads, or "" when text is no numeral.
std::string CNumeral(std::string_view text, std::string_view separator) {
  std::string numeral;
  std::size_t pos = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) numeral += text[pos++];
  int digits = 0;
  while (pos < text.size() && IsDigit(text[pos])) numeral += text[pos++], ++digits;
  // An empty separator would match anywhere and add a '.' the text lacks, so with none no fraction
  // is accepted. With ",", "-1,5e3" becomes "-1.5e3", read as -1500.
  if (!separator.empty() && text.substr(pos).starts_with(separator)) {
    numeral += '.';
    pos += separator.size();
    while (pos < text.size() && IsDigit(text[pos])) numeral += text[pos++], ++digits;
  }
  if (digits == 0) return {};
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    numeral += 'e';
    ++pos;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) numeral += text[pos++];
    int exponent_digits = 0;
    while (pos < text.size() && IsDigit(text[pos])) numeral += text[pos++], ++exponent_digits;
    if (exponent_digits == 0) return {};
  }
  return pos == text.size() ? numeral : std::string();
}

locale_t CLocale() {
  // Made once, on first use; if newlocale fails it stays null, and TextToFloat falls back to
  // strtod in the current locale.
  static const TLocalePtr c_locale(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr)));
  return c_locale.get();
}

}  // namespace

double TextToFloat(std::string_view text, std::string_view decimal_separator, TFloatFailure failure) {
  const std::string numeral = CNumeral(TrimBlanks(text), decimal_separator);
  if (numeral.empty()) Fail(text, failure, false);
  errno = 0;
  const double value =
      CLocale() != nullptr ? strtod_l(numeral.c_str(), nullptr, CLocale()) : std::strtod(numeral.c_str(), nullptr);
  // ERANGE can also mean a result too small, which is kept; only an infinite one, as from 1e999,
  // fails.
  if (errno == ERANGE && std::isinf(value)) Fail(text, failure, true);
  return value;
}

}  // namespace talvinor
