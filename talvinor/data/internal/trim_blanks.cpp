/*
 * Narrows a view from both ends without copying, so the result points into the caller's text.
 */
#include "data/internal/trim_blanks.h"

namespace talvinor {

std::string_view TrimBlanks(std::string_view text) noexcept {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace talvinor
