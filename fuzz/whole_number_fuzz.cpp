// The whole-number reader of the visit counter and the picture id, against
// std::from_chars under the same rule.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/whole_number.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto got = talvinor::ReadWholeNumber(text);
  const auto expected = fuzz::WholeNumber(text);
  if (got != expected) {
    fuzz::Finding("ReadWholeNumber differs from the reference",
                  std::string(text) + " -> " + (got ? std::to_string(*got) : "none") + ", expected " +
                      (expected ? std::to_string(*expected) : "none"));
  }
  return 0;
}
