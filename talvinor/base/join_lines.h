#pragma once
// Texts held as lists of lines (page templates, SQL statements) made into one
// text with the line ends they are sent with.
#include <string>
#include <string_view>
#include <vector>

namespace talvinor {

// Joins lines with CR LF after each one, the last one too: {"a", "b"} gives
// "a\r\nb\r\n", and no lines the empty text.
std::string JoinLines(const std::vector<std::string>& lines);
std::string JoinLines(const std::vector<std::string_view>& lines);

}  // namespace talvinor
