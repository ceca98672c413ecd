// Pindrel's UTF-8 check and the Content-Type line it chooses.
#include "utf8_text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/hex_bytes.h"
#include "wynCGI.h"

namespace pindrel {
namespace {

using testing_support::HexBytes;

TEST(IsUTF8BeyondASCII, AcceptsShortestFormsUpToTheLastCodePointOnly) {
  struct Case {
    std::string text;
    bool utf8;
  };
  // The pairs sit on the edges of each length: C2 80 is U+0080, the first code point of two bytes,
  // and F4 8F BF BF is U+10FFFF, the last of all, while F4 90 80 80 is one past it. ED 9F BF and
  // EE 80 80 enclose the surrogates. Pure ASCII and empty text give false, as they need no label.
  const Case cases[] = {
      {"", false},
      {"PATH_INFO = /a/b", false},
      {std::string("\0\x7F", 2), false},
      {"/Gr\xC3\xBC\xC3\x9F"
       "e",
       true},
      {"\xE2\x82\xAC", true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},
      {"\xEE\x80\x80", true},
      {"\xEF\xBF\xBF", true},
      {"\xF0\x90\x80\x80", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"/Gr\xFC\xDF"
       "e",
       false},
      {"\xC0\x80", false},
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},
      {"\xF0\x8F\xBF\xBF", false},
      {"\xED\xA0\x80", false},
      {"\xED\xBF\xBF", false},
      {"\xF4\x90\x80\x80", false},
      {"\xF7\xBF\xBF\xBF", false},
      {"\xF8\x88\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},
      {"\xC3\xBC\xBC", false},
      {"\xC3", false},
      {"\xE2\x82", false},
      {"\xF0\x90\x80", false},
      {"\xC3 ", false},
      {"\xE2\x82 ", false},
      {"\xE2\x82\xAC\xFC", false},
  };
  // Many of these texts are not printable, so a failure names them by their bytes.
  for (const Case& c : cases) EXPECT_EQ(IsUTF8BeyondASCII(c.text), c.utf8) << HexBytes(c.text);
}

TEST(FormatCGIHeaderBlock, LabelsAUTF8PageOfTextHtmlOnly) {
  const std::string tail = "Pragma: no-cache\r\nCache-Control: no-cache\r\nContent:\r\n\r\n";
  struct Case {
    const char* content_type;
    std::string body;
    std::string line;  // the Content-Type line, empty for none
  };
  // Only the exact type "text/html" gets the label; a type that already carries a parameter stays
  // as it is, and an empty type leaves the whole line out.
  const Case cases[] = {
      {"text/html",
       "<p>/Gr\xC3\xBC\xC3\x9F"
       "e</p>",
       "Content-Type: text/html; charset=utf-8\r\n"},
      {"text/html",
       "<p>/Gr\xFC\xDF"
       "e</p>",
       "Content-Type: text/html\r\n"},
      {"text/html", "<p>ASCII</p>", "Content-Type: text/html\r\n"},
      {"text/plain", "\xC3\xBC", "Content-Type: text/plain\r\n"},
      {"text/html; charset=x", "\xC3\xBC", "Content-Type: text/html; charset=x\r\n"},
      {"", "\xC3\xBC", ""},
  };
  for (const Case& c : cases) {
    // The header is built from these globals, the body included, since its bytes decide the label.
    RESPONSE_CONTENT_TYPE = c.content_type;
    RESPONSE_BODY = c.body;
    EXPECT_EQ(FormatCGIHeaderBlock(), "Status: 200 OK\r\n" + c.line + tail)
        << c.content_type << " over " << HexBytes(c.body);
  }
  // Puts the globals back to their defaults for other tests in the same process.
  RESPONSE_CONTENT_TYPE = "text/html";
  RESPONSE_BODY = "";
}

}  // namespace
}  // namespace pindrel
