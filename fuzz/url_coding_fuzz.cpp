// URL decoding of request fields against an independent decoder: the same
// text, or the same failure at the same position. Every text encoded for a
// cookie decodes back to itself and holds only the bytes a cookie may carry.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/exceptions.h"
#include "fuzz_check.h"
#include "web/url_coding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t position = 0;
  const auto expected = fuzz::DecodeField(text, position);
  try {
    const std::string decoded = talvinor::URLDecode(text);
    if (!expected || decoded != *expected) fuzz::Finding("URLDecode differs from the reference", text);
  } catch (const talvinor::Exception& failure) {
    if (expected) fuzz::Finding("URLDecode fails on a good field", failure.Message());
    const std::string at = " at position " + std::to_string(position);
    const std::string short_message = "Error decoding URL style (%XX) encoded string" + at;
    const std::string bad_message = "Invalid URL encoded character (" + text.substr(position - 1, 3) + ")" + at;
    if (failure.Message() != (text.size() - position < 2 ? short_message : bad_message)) {
      fuzz::Finding("URLDecode fails with an unexpected message", failure.Message());
    }
  }

  const std::string encoded = talvinor::URLEncode(text);
  if (encoded.find_first_of(" ;,=\r\n\"\\") != std::string::npos) fuzz::Finding("URLEncode keeps a separator");
  std::size_t unused = 0;
  if (fuzz::DecodeField(encoded, unused) != text) fuzz::Finding("URLEncode does not decode back", encoded);
  return 0;
}
