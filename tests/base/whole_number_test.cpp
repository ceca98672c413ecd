/*
 * Checks two conversions: text to an optional 32-bit number, where refused text gives nullopt, and
 * a 64-bit number to decimal text appended to a string.
 */
#include "base/whole_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace talvinor {
namespace {

TEST(ReadWholeNumber, ReadsTheFormsItAcceptsAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  };
  // Hexadecimal fills all 32 bits, so $FFFFFFFF reads as -1, while decimal must fit the signed
  // range and 2147483648 is refused. Spaces may lead but not trail. The lowest value is spelled
  // -2147483647 - 1 because 2147483648 does not fit an int.
  const Case cases[] = {
      {"0", 0},
      {"41", 41},
      {" 7", 7},
      {"   -5", -5},
      {"+12", 12},
      {"$10", 16},
      {"$C", 12},
      {"xC", 12},
      {"Xc", 12},
      {"0xC", 12},
      {"0X1a", 26},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$80000000", -2147483647 - 1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$123456789", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"7 ", std::nullopt},
      {"12.0", std::nullopt},
      {"12a", std::nullopt},
      {"abc", std::nullopt},
      {"$G", std::nullopt},
      {"\t7", std::nullopt},
      {"--7", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadWholeNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(AppendWholeNumber, WritesDecimalAfterWhatIsThere) {
  struct Case {
    std::int64_t value;
    std::string text;
  };
  const Case cases[] = {
      {0, "0"},
      {7, "7"},
      {-1, "-1"},
      {1221, "1221"},
      {2147483647, "2147483647"},
      {-2147483648LL, "-2147483648"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  // Starting from a filled string shows that the number is added at the end and does not replace
  // what was there.
  for (const Case& c : cases) {
    std::string out = "CustNo=";
    AppendWholeNumber(out, c.value);
    EXPECT_EQ(out, "CustNo=" + c.text) << c.text;
  }
}

}  // namespace
}  // namespace talvinor
