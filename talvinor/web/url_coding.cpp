/*
 * Converts between raw bytes and URL-coded text, each direction in one pass over its input that
 * builds a new string. Decoding reports bad input by exception, so a caller never gets a partly
 * decoded field. Encoding refuses no byte: what is not kept as it stands or a blank is written as
 * an escape.
 */
#include "web/url_coding.h"

#include "base/exceptions.h"
#include "base/hex_digit.h"

namespace talvinor {

namespace {

bool KeptByURLEncode(unsigned char c) noexcept {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '@':
    case '_': return true;
    default: return false;
  }
}

}  // namespace

std::string URLDecode(std::string_view field) {
  std::string decoded;
  decoded.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c != '%') {
      decoded += c;
    } else if (i + 1 < field.size() && field[i + 1] == '%') {
      // This pair is tested before the hexadecimal digits, and its second sign is skipped so that
      // it starts no escape: "%%41" gives "%41", not "%A".
      decoded += '%';
      ++i;
    } else if (i + 2 >= field.size()) {
      // In "ab%4" the sign is at index 2 and only one character follows, so the message says
      // position 3.
      throw EWebModuleError("Error decoding URL style (%XX) encoded string at position " + std::to_string(i + 1));
    } else {
      const int high = HexDigitValue(field[i + 1]);
      const int low = HexDigitValue(field[i + 2]);
      if (high < 0 || low < 0) {
        throw EWebModuleError("Invalid URL encoded character (" + std::string(field.substr(i, 3)) + ") at position " +
                              std::to_string(i + 1));
      }
      decoded += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return decoded;
}

std::string URLEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const char c : text) {
    // A plain char above 127 may be negative, and shifting it would index outside kHex; as
    // unsigned, 0xE9 gives digits 14 and 9, "%E9".
    const auto byte = static_cast<unsigned char>(c);
    if (KeptByURLEncode(byte)) {
      encoded += c;
    } else if (byte == ' ') {
      encoded += '+';
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

}  // namespace talvinor
