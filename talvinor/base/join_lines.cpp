#include "base/join_lines.h"

namespace talvinor {

namespace {

template <class Line>
std::string Join(const std::vector<Line>& lines) {
  std::size_t size = 0;
  for (const Line& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const Line& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace

std::string JoinLines(const std::vector<std::string>& lines) { return Join(lines); }

std::string JoinLines(const std::vector<std::string_view>& lines) { return Join(lines); }

}  // namespace talvinor
