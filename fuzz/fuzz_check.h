#pragma once
// What every fuzz target shares: stopping on a finding with a message, the
// checks of a CGI answer's shape, and small independent readings of the
// parsers' documented rules that the differential targets compare against.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Prints what was found and aborts, so the fuzzer keeps the input.
[[noreturn]] void Finding(std::string_view what, std::string_view detail = {});

// Aborts unless answer is a whole CGI answer: a header block of lines that end
// in CR LF, none holding a lone CR or LF, each "Name: value" or "Name:" with
// a name of letters, digits and "-"; a first line "Status: " and a three-digit
// code; an empty line; then the body. A Content-Length line, when there is
// one, appears once and gives the body's size exactly; when length_required,
// a body that is not empty must have one.
void CheckAnswer(std::string_view answer, bool length_required);

// The value of the header line name in answer (already checked), or nothing.
std::optional<std::string> HeaderOf(std::string_view answer, std::string_view name);

// The body of answer (already checked).
std::string_view BodyOf(std::string_view answer);

// A field decoded by hand: "+" a blank, "%%" a percent sign, "%XX" a byte;
// nothing when a "%" is malformed, with the 1-based position of that "%" in
// error_position.
std::optional<std::string> DecodeField(std::string_view field, std::size_t& error_position);

// The whole-number rule: blanks, a sign, then a decimal int32 or one to eight
// hexadecimal digits behind $ x X 0x 0X (a 32-bit pattern, negated by "-").
std::optional<std::int32_t> WholeNumber(std::string_view text);

// The content-length rule of the test script: spaces, then a signed decimal
// int32, or an unsigned hexadecimal number of at most 32 bits behind $ x X 0x
// 0X; 0 for anything else.
std::int32_t ContentLength(std::string_view text);

// The UTF-8 rule by decoding and encoding again: each sequence, read by its
// lead byte's count of high bits, must give a code point that is not a
// surrogate, at most U+10FFFF, and whose shortest encoding is those very
// bytes. True when text is such UTF-8 and holds a byte outside ASCII.
bool UTF8BeyondASCII(std::string_view text);

// The path-mask rule by plain recursion over the two texts, memoised.
bool MaskMatches(std::string_view mask, std::string_view path);

// Splits a fuzz input into an environment of NAME=VALUE lines, ended by the
// first empty line, and the body after it. A line without "=" is a name with
// the empty value.
struct TRequestInput {
  std::vector<std::pair<std::string, std::string>> Environment;
  std::string Body;
};
TRequestInput SplitRequestInput(std::string_view data);

}  // namespace fuzz
