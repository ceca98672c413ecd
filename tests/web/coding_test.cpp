// URL coding, HTML escaping and the splitting of request texts into fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exceptions.h"
#include "web/field_list.h"
#include "web/html_escape.h"
#include "web/url_coding.h"

namespace talvinor {
namespace {

// A plus becomes a space and %XX the byte of that hex value, in either letter case. A doubled
// percent gives one percent and is not read again: "%%41" ends as "%41", not as "A".
TEST(URLDecode, DecodesPlusPercentAndHexEscapes) {
  struct Case {
    std::string field;
    std::string decoded;
  };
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

// The position counts from 1 and is that of the percent sign: in "ok%41%G1" the broken escape
// starts at the sixth byte. An escape cut off by the end of the field has another message than one
// whose two characters are not both hex digits.
TEST(URLDecode, BrokenEscapesFailWithTheirPositionInTheField) {
  struct Case {
    std::string field;
    std::string message;
  };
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
      // Without this line a decoder that accepts the broken escape would pass the test, since the
      // only other check sits in the catch block.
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
  // The explicit length 6 keeps the leading zero byte in the last text; a plain literal would end
  // there and test nothing but the empty string.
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

// An ampersand is escaped even where it already begins an entity, so escaping a text twice changes
// it twice. The apostrophe stays as it is.
TEST(HTMLEscape, WritesTheFourCharactersAsEntities) {
  EXPECT_EQ(HTMLEscape(""), "");
  EXPECT_EQ(HTMLEscape("/cgi-bin/t\"&<>'x"), "/cgi-bin/t&quot;&amp;&lt;&gt;'x");
  EXPECT_EQ(HTMLEscape("&amp;"), "&amp;amp;");
}

TEST(AppendHTMLEscaped, AppendsWhatHTMLEscapeGivesAfterWhatIsThere) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"", ""},
      {"/cgi-bin/talvinor", "/cgi-bin/talvinor"},
      {"\"", "&quot;"},
      {"<<>>", "&lt;&lt;&gt;&gt;"},
      {"&x", "&amp;x"},
      {"x&", "x&amp;"},
      {"a<b>c", "a&lt;b&gt;c"},
      {std::string("\0&\0", 3), std::string("\0&amp;\0", 7)},
  };
  for (const Case& c : cases) {
    // The "<" already in the buffer must come out unescaped: only the appended part is converted.
    std::string out = "kept<";
    AppendHTMLEscaped(out, c.text);
    EXPECT_EQ(out, "kept<" + c.escaped) << c.text;
    EXPECT_EQ(HTMLEscape(c.text), c.escaped) << c.text;
  }
}

// Splitting comes before decoding, so an encoded separator stays inside its field: "a%26b=1&c"
// gives "a&b=1" and "c". Separators between double quotes do not split, and an unclosed quote
// holds the rest of the text together. Line breaks end a field too, and empty fields are dropped.
// Blanks are skipped only ahead of a field, which is why "a=1 " keeps its last space.
TEST(ExtractFields, SplitsSkipsAndDecodes) {
  struct Case {
    std::string text;
    char separator;
    std::string blanks;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"", '&', "", {}},
      {"CustNo=5&CustNo=7", '&', "", {"CustNo=5", "CustNo=7"}},
      {"a+b=c+d&id=%32", '&', "", {"a b=c d", "id=2"}},
      {"a=1&&b=2&", '&', "", {"a=1", "b=2"}},
      {"&", '&', "", {}},
      {" a=1& b", '&', "", {" a=1", " b"}},
      {"a=1\r\nb=2\rc=3\nd", '&', "", {"a=1", "b=2", "c=3", "d"}},
      {"q=\"x&y\"&z", '&', "", {"q=\"x&y\"", "z"}},
      {"q=\"open&rest", '&', "", {"q=\"open&rest"}},
      {"a%26b=1&c", '&', "", {"a&b=1", "c"}},
      {"a=1; TheCookie=4", ';', " ", {"a=1", "TheCookie=4"}},
      {"  a=1 ;;  ; b=2;", ';', " ", {"a=1 ", "b=2"}},
      {"n=\"x; y\"; m=2", ';', " ", {"n=\"x; y\"", "m=2"}},
      {"a=1;\r\n b=2", ';', " ", {"a=1", "b=2"}},
  };
  for (const Case& c : cases) {
    const TFieldList fields = ExtractFields(c.text, c.separator, c.blanks);
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields) << c.text;
  }
}

// The good field before the broken one is not returned either: the caller gets the whole list or
// an exception.
TEST(ExtractFields, AFieldWithABrokenEscapeFailsTheWholeList) {
  EXPECT_THROW(ExtractFields("ok=1&bad=%zz", '&', ""), EWebModuleError);
  EXPECT_THROW(ExtractFields("a=1; TheCookie=%", ';', " "), EWebModuleError);
}

TEST(TFieldList, FindsTheFirstFieldOfANameWithCaseIgnored) {
  // A name ends at the first equals sign, so "x=a=b" has the value "a=b". Case is ignored for
  // ASCII letters only: the byte E4 does not find the field named C4, its capital in Latin-1.
  const TFieldList fields({"CustNo=5", "custno=7", "flag", "=empty name", "e=", "x=a=b", "\xc4=umlaut"});
  struct Case {
    std::string name;
    std::string value;
  };
  const Case cases[] = {
      {"CustNo", "5"}, {"CUSTNO", "5"}, {"flag", ""}, {"", "empty name"}, {"e", ""},
      {"x", "a=b"},    {"missing", ""}, {"\xe4", ""}, {"\xc4", "umlaut"},
  };
  for (const Case& c : cases) EXPECT_EQ(fields.Values(c.name), c.value) << c.name;

  // An assertion that ends the test, because the calls below use indexes up to 5.
  ASSERT_EQ(fields.Count(), 7u);
  EXPECT_EQ(fields.Names(0), "CustNo");
  EXPECT_EQ(fields.ValueFromIndex(0), "5");
  // A field without an equals sign has neither name nor value by index, yet Values("") passes over
  // it and finds "=empty name".
  EXPECT_EQ(fields.Names(2), "");
  EXPECT_EQ(fields.ValueFromIndex(2), "");
  EXPECT_EQ(fields.Names(5), "x");
  EXPECT_EQ(fields.ValueFromIndex(5), "a=b");
}

}  // namespace
}  // namespace talvinor
