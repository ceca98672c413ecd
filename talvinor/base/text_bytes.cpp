#include "base/text_bytes.h"

#include <cstdint>
#include <cstring>

namespace talvinor {

namespace {

// The length of the run of ASCII bytes from start, eight bytes at a time: a
// page is mostly ASCII, and every answer's body is read through here.
std::size_t ASCIIRun(const unsigned char* bytes, std::size_t size, std::size_t start) noexcept {
  std::size_t at = start;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + at, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  while (at < size && bytes[at] < 0x80) ++at;
  return at - start;
}

bool IsContinuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// The length of the well-formed sequence that begins at bytes[at] with a
// byte of 0x80 or more; 0 when it is not one. The second byte's range
// depends on the first: that is where overlongs, surrogates and code points
// above U+10FFFF are refused.
std::size_t SequenceLength(const unsigned char* bytes, std::size_t size, std::size_t at) noexcept {
  const unsigned char lead = bytes[at];
  std::size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // below U+0800: overlong
    if (lead == 0xED) high = 0x9F;  // U+D800 to U+DFFF: surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // below U+10000: overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;  // a continuation byte, C0 or C1 (always overlong), F5 to FF
  }
  if (size - at < length) return 0;
  if (bytes[at + 1] < low || bytes[at + 1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(bytes[at + i])) return 0;
  }
  return length;
}

}  // namespace

TTextBytes ClassifyTextBytes(std::string_view text) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t at = ASCIIRun(bytes, size, 0);
  if (at == size) return TTextBytes::kASCII;
  while (at < size) {
    const std::size_t length = SequenceLength(bytes, size, at);
    if (length == 0) return TTextBytes::kOther;
    at += length;
    at += ASCIIRun(bytes, size, at);
  }
  return TTextBytes::kUTF8;
}

}  // namespace talvinor
