#pragma once
// The reading of a whole number that the visit counter and the picture id use,
// and the writing of one into a page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvinor {

// Reads text as a signed 32-bit whole number: leading blanks are skipped, then
// an optional "+" or "-", then either decimal digits whose value lies within
// the signed 32-bit range, or one to eight hexadecimal digits (either case)
// behind "$", "x", "X", "0x" or "0X", taken as a 32-bit pattern. Nothing may
// follow the digits. Returns nothing when the text does not read.
std::optional<std::int32_t> ReadWholeNumber(std::string_view text) noexcept;

// Appends value in decimal to out, as std::to_string writes it ("-" before a
// negative number, no leading zeros), without a text of its own.
void AppendWholeNumber(std::string& out, std::int64_t value);

}  // namespace talvinor
