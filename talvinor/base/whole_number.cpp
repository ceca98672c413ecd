/*
 * Reads a number in one pass over sign, prefix and digits, refusing the text at the first byte
 * that does not fit, and writes numbers through a stack buffer.
 */
#include "base/whole_number.h"

#include <charconv>

#include "base/hex_digit.h"

namespace talvinor {

std::optional<std::int32_t> ReadWholeNumber(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view rest = text.substr(i);
  std::size_t prefix = 0;
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    prefix = 1;
  } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
    prefix = 2;
  }
  if (prefix > 0) {
    const std::string_view digits = rest.substr(prefix);
    // A prefix alone does not read; eight digits fill the 32 bits, so the shift below loses none.
    if (digits.empty() || digits.size() > 8) return std::nullopt;
    std::uint32_t pattern = 0;
    for (char c : digits) {
      const int v = HexDigitValue(c);
      if (v < 0) return std::nullopt;
      pattern = (pattern << 4) | static_cast<std::uint32_t>(v);
    }
    // Unsigned negation wraps instead of overflowing: "-$1" becomes FFFFFFFF, which is -1.
    if (negative) pattern = 0u - pattern;
    return static_cast<std::int32_t>(pattern);
  }
  if (rest.empty()) return std::nullopt;
  std::int64_t magnitude = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    // Lets 2147483648 through for "-2147483648"; checking after each digit keeps a long text from
    // overflowing the 64-bit sum.
    if (magnitude > 2147483648LL) return std::nullopt;
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  // Without a minus, 2147483648 is one too many.
  if (value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

void AppendWholeNumber(std::string& out, std::int64_t value) {
  // 19 digits and a sign hold every 64-bit value.
  char digits[20];
  const auto written = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, written.ptr);
}

}  // namespace talvinor
