// URL coding: decoding request texts and encoding values.
#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.h"
#include "web/url_coding.h"

namespace talvinor {
namespace {

// Decoding is one left-to-right pass whose output is not scanned again: in "%%41" the pair gives a
// single percent sign and 41 stays literal, so the result is "%41", not "A".
TEST(URLDecode, DecodesPlusPercentAndHexEscapes) {
  struct Case {
    std::string field;
    std::string decoded;
  };
  // The NUL case needs the count constructor, since a plain "\0" literal would convert to an empty
  // string.
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a+b=c+d", "a b=c d"},
      {"id=%32", "id=2"},
      {"%41%62%7a%7A", "Abzz"},
      {"100%%", "100%"},
      {"%%41", "%41"},
      {"%3D=x", "==x"},
      {"%00", std::string(1, '\0')},
      {"%ff%FF", "\xff\xff"},
      {"a%2Bb", "a+b"},
      {"\xc3\xa4", "\xc3\xa4"},
  };
  for (const Case& c : cases) EXPECT_EQ(URLDecode(c.field), c.decoded) << c.field;
}

TEST(URLDecode, BrokenEscapesFailWithTheirPositionInTheField) {
  struct Case {
    std::string field;
    std::string message;
  };
  // Positions are 1-based and point at the percent sign in the encoded field, not in the decoded
  // output: in "ok%41%G1" the bad escape starts at index 5, hence 6. "%+1" pins that a sign is no
  // hex digit.
  const Case cases[] = {
      {"id=5%", "Error decoding URL style (%XX) encoded string at position 5"},
      {"%", "Error decoding URL style (%XX) encoded string at position 1"},
      {"ab%4", "Error decoding URL style (%XX) encoded string at position 3"},
      {"TheCookie=%", "Error decoding URL style (%XX) encoded string at position 11"},
      {"%%%", "Error decoding URL style (%XX) encoded string at position 3"},
      {"x%zz", "Invalid URL encoded character (%zz) at position 2"},
      {"%4g", "Invalid URL encoded character (%4g) at position 1"},
      {"ok%41%G1", "Invalid URL encoded character (%G1) at position 6"},
      {"%+1", "Invalid URL encoded character (%+1) at position 1"},
  };
  for (const Case& c : cases) {
    try {
      URLDecode(c.field);
      // Without this, a field that decodes without throwing would pass unnoticed.
      ADD_FAILURE() << "no failure for " << c.field;
    } catch (const EWebModuleError& failure) {
      EXPECT_EQ(failure.Message(), c.message) << c.field;
    }
  }
}

TEST(URLEncode, KeepsItsSetAndEscapesTheRest) {
  struct Case {
    std::string text;
    std::string encoded;
  };
  // A space becomes "+", so a literal plus must become "%2B" to survive decoding. The explicit
  // length 6 keeps the bytes after the leading NUL.
  const Case cases[] = {
      {"", ""},
      {"TheCookie", "TheCookie"},
      {"AZaz09!$'()*-.@_", "AZaz09!$'()*-.@_"},
      {"a b;c", "a+b%3Bc"},
      {"=&%+\"", "%3D%26%25%2B%22"},
      {"~/,:?#[]", "%7E%2F%2C%3A%3F%23%5B%5D"},
      {std::string("\0\r\n\x7f\x80\xff", 6), "%00%0D%0A%7F%80%FF"},
  };
  for (const Case& c : cases) EXPECT_EQ(URLEncode(c.text), c.encoded) << c.text;
}

}  // namespace
}  // namespace talvinor
