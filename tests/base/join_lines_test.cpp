#include "base/join_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace talvinor {
namespace {

TEST(JoinLines, EndsEveryLineWithCrLf) {
  struct Case {
    std::vector<std::string> lines;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"", ""}, "\r\n\r\n"},
      {{"SELECT *", "FROM ORDERS"}, "SELECT *\r\nFROM ORDERS\r\n"},
      // Line ends inside a line are the line's own bytes.
      {{"a\nb", "c\r"}, "a\nb\r\nc\r\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinLines(c.lines), c.text) << c.text;
    // Lines held as views of text kept elsewhere join the same way.
    const std::vector<std::string_view> views(c.lines.begin(), c.lines.end());
    EXPECT_EQ(JoinLines(views), c.text) << c.text;
  }
}

}  // namespace
}  // namespace talvinor
