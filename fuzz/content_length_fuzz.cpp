// The test script's content-length conversion against std::from_chars under
// its rule.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "wynCGI.h"

// Converts each input, unaltered, with both functions and reports the text and both numbers when
// their 32-bit results differ.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The length comes from size, so zero bytes count as text and no terminator follows.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::int32_t got = pindrel::ConvertContentLength(text);
  const std::int32_t expected = fuzz::ContentLength(text);
  if (got != expected) {
    fuzz::Finding("ConvertContentLength differs from the reference",
                  std::string(text) + " -> " + std::to_string(got) + ", expected " + std::to_string(expected));
  }
  return 0;
}
