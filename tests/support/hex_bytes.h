#pragma once
// The bytes of a text as hexadecimal pairs ("C3 A4"), for failure messages
// about texts that do not print.
#include <string>
#include <string_view>

namespace testing_support {

inline std::string HexBytes(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!hex.empty()) hex += ' ';
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace testing_support
