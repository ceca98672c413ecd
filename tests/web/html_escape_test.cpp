// HTML escaping of the texts a page shows.
#include <gtest/gtest.h>

#include <string>

#include "web/html_escape.h"

namespace talvinor {
namespace {

// The apostrophe is not among the four and stays. Existing entities are not recognized, so "&amp;"
// becomes "&amp;amp;": a text must be escaped exactly once.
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
  // The last case gives its lengths because of the zero bytes: 3 bytes become 1 + 5 + 1 = 7.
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
    // The '<' already in the string shows that only the appended text is escaped.
    std::string out = "kept<";
    AppendHTMLEscaped(out, c.text);
    EXPECT_EQ(out, "kept<" + c.escaped) << c.text;
    EXPECT_EQ(HTMLEscape(c.text), c.escaped) << c.text;
  }
}

}  // namespace
}  // namespace talvinor
