// The two UTF-8 checks that label an answer's character set, Talvinor's and
// Pindrel's, against each other and against the decode-and-encode reference.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/text_bytes.h"
#include "fuzz_check.h"
#include "utf8_text.h"

namespace {

// Derives the expected verdict for each input once, then holds both a three-way classifier and a
// yes/no check to it. A mismatch is reported with the input in hexadecimal, two digits per byte,
// so unprintable bytes stay readable.
std::string Hex(std::string_view text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xC3 would be negative and index before kDigits; as
    // unsigned it gives "C3".
    const auto byte = static_cast<unsigned char>(c);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool expected = fuzz::UTF8BeyondASCII(text);
  const talvinor::TTextBytes kind = talvinor::ClassifyTextBytes(text);
  // Stays true for empty input, which therefore counts as ASCII.
  bool ascii = true;
  for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // ASCII is tested first because expected is false both for plain "a" and for a malformed lone
  // 0xFF.
  const talvinor::TTextBytes expected_kind = ascii      ? talvinor::TTextBytes::kASCII
                                             : expected ? talvinor::TTextBytes::kUTF8
                                                        : talvinor::TTextBytes::kOther;
  if (kind != expected_kind) fuzz::Finding("ClassifyTextBytes differs from the reference", Hex(text));
  if (pindrel::IsUTF8BeyondASCII(text) != expected) {
    fuzz::Finding("IsUTF8BeyondASCII differs from the reference", Hex(text));
  }
  return 0;
}
