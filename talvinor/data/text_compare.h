#pragma once
// Names in the dataset layer (fields, parameters, tables, indexes) are
// compared without regard to the letter case of A to Z.
#include <string>
#include <string_view>

namespace talvinor {

// True when a and b are equal once A-Z and a-z are folded together.
bool SameText(std::string_view a, std::string_view b) noexcept;

// text with a-z turned into A-Z; other bytes unchanged.
std::string UpperCase(std::string_view text);

// text with blanks (spaces) removed at both ends.
std::string_view TrimBlanks(std::string_view text) noexcept;

}  // namespace talvinor
