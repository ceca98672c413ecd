#pragma once
// Letter case as Talvinor ignores it, in names of fields, tables, tags and
// actions and in request methods: only A to Z and a to z have a case; every
// other byte, those above 127 included, is its own upper case.
#include <string>
#include <string_view>

namespace talvinor {

// The upper-case form of an ASCII letter; any other byte unchanged.
constexpr char AsciiUpperCase(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True when a and b are equal once both are in upper case.
constexpr bool SameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpperCase(a[i]) != AsciiUpperCase(b[i])) return false;
  }
  return true;
}

// text with a-z turned into A-Z; other bytes unchanged.
std::string UpperCase(std::string_view text);

}  // namespace talvinor
