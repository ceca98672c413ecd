#include "web/path_mask.h"

#include "base/letter_case.h"

namespace talvinor {

namespace {

// Where the element starting at mask[at] ends (one past it), or npos for a
// set without its closing "]".
std::size_t ElementEnd(std::string_view mask, std::size_t at) noexcept {
  if (mask[at] != '[') return at + 1;
  std::size_t i = at + 1;
  if (i < mask.size() && mask[i] == '!') ++i;
  const std::size_t close = mask.find(']', i);
  return close == std::string_view::npos ? std::string_view::npos : close + 1;
}

// Whether the single element mask[at, end) ("?", a set or a plain byte)
// matches the byte c.
bool ElementMatches(std::string_view mask, std::size_t at, std::size_t end, char c) noexcept {
  const char up = AsciiUpperCase(c);
  if (mask[at] == '?') return true;
  if (mask[at] != '[') return AsciiUpperCase(mask[at]) == up;
  std::size_t i = at + 1;
  const std::size_t close = end - 1;
  bool negated = false;
  if (i < close && mask[i] == '!') {
    negated = true;
    ++i;
  }
  bool found = false;
  while (i < close && !found) {
    const char low = AsciiUpperCase(mask[i]);
    if (i + 2 < close && mask[i + 1] == '-') {
      const char high = AsciiUpperCase(mask[i + 2]);
      found = static_cast<unsigned char>(low) <= static_cast<unsigned char>(up) &&
              static_cast<unsigned char>(up) <= static_cast<unsigned char>(high);
      i += 3;
    } else {
      found = low == up;
      ++i;
    }
  }
  return found != negated;
}

}  // namespace

bool MatchesMask(std::string_view mask, std::string_view path) noexcept {
  // Every element other than "*" consumes exactly one byte, so the classic
  // two-cursor walk is exact: on a mismatch only the most recent "*" needs to
  // take one more byte; earlier stars can never help more than it does.
  std::size_t m = 0;
  std::size_t p = 0;
  std::size_t star_m = std::string_view::npos;
  std::size_t star_p = 0;
  while (p < path.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star_m = ++m;
      star_p = p;
      continue;
    }
    if (m < mask.size()) {
      const std::size_t end = ElementEnd(mask, m);
      if (end == std::string_view::npos) return false;
      if (ElementMatches(mask, m, end, path[p])) {
        m = end;
        ++p;
        continue;
      }
    }
    if (star_m == std::string_view::npos) return false;
    m = star_m;
    p = ++star_p;
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

}  // namespace talvinor
