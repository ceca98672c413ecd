/*
 * Checks IsNameChar at both ends of the letter and digit ranges, at the characters next to those
 * ends, and for bytes above 127, which are not name characters.
 */
#include "base/name_char.h"

#include <gtest/gtest.h>

namespace talvinor {
namespace {

TEST(IsNameChar, TakesLettersDigitsAndUnderscoreOnly) {
  struct Case {
    char c;
    bool name;
  };
  const Case cases[] = {
      {'A', true},  {'Z', true},  {'a', true},   {'z', true},     {'0', true},     {'9', true},  {'_', true},
      {'/', false}, {':', false}, {'@', false},  {'[', false},    {'`', false},    {'{', false}, {'-', false},
      {' ', false}, {'$', false}, {'\0', false}, {'\x80', false}, {'\xe4', false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsNameChar(c.c), c.name) << static_cast<int>(c.c);
}

}  // namespace
}  // namespace talvinor
