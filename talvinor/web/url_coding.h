#pragma once
// URL coding of request fields and cookie texts.
#include <string>
#include <string_view>

namespace talvinor {

// Decodes one request field: "+" becomes a blank, "%%" one percent sign and
// "%XX" the byte of the two hexadecimal digits (either case); every other byte
// passes unchanged. Positions in the messages count from 1 within the field.
// Throws EWebModuleError:
//   "Error decoding URL style (%XX) encoded string at position N" when a "%"
//   has fewer than two characters after it;
//   "Invalid URL encoded character (%zz) at position N" when the two
//   characters after a "%" are not hexadecimal digits.
std::string URLDecode(std::string_view field);

// Encodes a cookie's name or value: letters, digits and ! $ ' ( ) * - . @ _
// stay; a blank becomes "+"; every other byte becomes "%" and two upper-case
// hexadecimal digits.
std::string URLEncode(std::string_view text);

}  // namespace talvinor
