#pragma once
// Blanks around names and type words that the dataset layer reads.
#include <string_view>

namespace talvinor {

// text with blanks (spaces) removed at both ends.
std::string_view TrimBlanks(std::string_view text) noexcept;

}  // namespace talvinor
