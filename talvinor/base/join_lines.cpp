#include "base/join_lines.h"

#include <algorithm>

namespace talvinor {

namespace {

// The text is sized once and each line copied into its place: a template
// of many short lines costs a copy, not an append per line and line end.
template <class Line>
std::string Join(const std::vector<Line>& lines) {
  std::size_t size = 0;
  for (const Line& line : lines) size += line.size() + 2;
  std::string text(size, '\0');
  char* out = text.data();
  for (const Line& line : lines) {
    out = std::copy(line.begin(), line.end(), out);
    *out++ = '\r';
    *out++ = '\n';
  }
  return text;
}

}  // namespace

std::string JoinLines(const std::vector<std::string>& lines) { return Join(lines); }

std::string JoinLines(const std::vector<std::string_view>& lines) { return Join(lines); }

}  // namespace talvinor
