#pragma once
// The path masks of the action table.
#include <string_view>

namespace talvinor {

// True when the whole of path matches the whole of mask, letter case ignored
// (both compared in upper case). In the mask "*" matches any run of bytes,
// the empty run included; "?" any one byte; "[...]" one byte of the set, where
// "a-z" is a range and a leading "!" negates the set. A "-" first or last in a
// set stands for itself. A "[" without its "]" makes the mask match nothing.
// Runs in time proportional to the product of the two lengths at worst, so a
// hostile mask or path cannot make it backtrack exponentially.
bool MatchesMask(std::string_view mask, std::string_view path) noexcept;

}  // namespace talvinor
