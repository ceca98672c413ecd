/*
 * Works on a copy, so the caller's text stays as it was.
 */
#include "base/letter_case.h"

namespace talvinor {

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpperCase(c);
  return upper;
}

}  // namespace talvinor
