/*
 * Checks EscapeHTML against a table of exact outputs, in which quotes, angle brackets and
 * ampersands become entities and the other bytes, NUL and 0xFF included, pass through.
 */
#include "escape_html.h"

#include <gtest/gtest.h>

namespace pindrel {
namespace {

TEST(EscapeHTML, WritesTheFourSpecialBytesAsEntitiesAndKeepsTheRest) {
  struct Case {
    std::string_view text;
    std::string_view escaped;
  };
  // Text that is already escaped is escaped again, and the last row passes lengths because a plain
  // literal would end at its NUL.
  const Case cases[] = {
      {"", ""},
      {"plain text 123", "plain text 123"},
      {"a=1&b=<x>", "a=1&amp;b=&lt;x&gt;"},
      {"\"quoted\"", "&quot;quoted&quot;"},
      {"&lt;", "&amp;lt;"},
      {"<<>>&&", "&lt;&lt;&gt;&gt;&amp;&amp;"},
      {"'single' %20+", "'single' %20+"},
      {std::string_view("a\0<\xff", 4), std::string_view("a\0&lt;\xff", 7)},
  };
  for (const Case& c : cases) EXPECT_EQ(EscapeHTML(c.text), c.escaped) << c.text;
}

}  // namespace
}  // namespace pindrel
