#pragma once
// Letter case as the web layer ignores it: only A to Z and a to z have a case;
// every other byte, those above 127 included, is its own upper case.
#include <string_view>

namespace talvinor {

// The upper-case form of an ASCII letter; any other byte unchanged.
constexpr char AsciiUpperCase(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when the two texts are equal once both are in upper case.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpperCase(a[i]) != AsciiUpperCase(b[i])) return false;
  }
  return true;
}

}  // namespace talvinor
