/*
 * Checks HexDigitValue over one table: both ends of each digit range, the characters just outside
 * them, and bytes above 127, which are negative numbers where char is signed.
 */
#include "base/hex_digit.h"

#include <gtest/gtest.h>

namespace talvinor {
namespace {

TEST(HexDigitValue, GivesTheDigitsInEitherCaseAndMinusOneForTheirNeighbours) {
  struct Case {
    char c;
    int value;
  };
  const Case cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10},  {'f', 15},    {'A', 10},    {'F', 15}, {'c', 12},
      {'D', 13}, {'/', -1}, {':', -1},  {'@', -1},    {'G', -1},    {'`', -1}, {'g', -1},
      {'x', -1}, {' ', -1}, {'\0', -1}, {'\x80', -1}, {'\xff', -1},
  };
  for (const Case& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << static_cast<int>(c.c);
}

}  // namespace
}  // namespace talvinor
