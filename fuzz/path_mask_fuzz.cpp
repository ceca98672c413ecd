// The path-mask matcher against a memoised recursive one. The input is the
// mask, a zero byte, and the path. Long inputs are cut, as the reference
// takes time and memory in the product of the two lengths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "web/path_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = text.find('\0');
  const std::string_view mask = text.substr(0, std::min<std::size_t>(zero, 256));
  const std::string_view path = zero == std::string_view::npos ? text.substr(0, 256) : text.substr(zero + 1, 256);
  const bool got = talvinor::MatchesMask(mask, path);
  if (got != fuzz::MaskMatches(mask, path)) {
    fuzz::Finding("MatchesMask differs from the reference", std::string(mask) + " | " + std::string(path));
  }
  return 0;
}
