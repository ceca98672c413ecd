#include "data/internal/iso_date_time.h"

#include <gtest/gtest.h>

namespace talvinor {
namespace {

TEST(IsoText, ReadsOnlyExistingDatesAndTimes) {
  struct Case {
    const char* text;
    bool date, time, date_time;
  };
  // 2023 is no leap year, and 1900 is divisible by 100 but not by 400, so February 29 fails in
  // both.
  const Case cases[] = {
      {"1988-04-12", true, false, true},
      {"2024-02-29", true, false, true},
      {"2023-02-29", false, false, false},
      {"1900-02-29", false, false, false},
      {"1988-13-01", false, false, false},
      {"1988-4-12", false, false, false},
      {"14:05:09", false, true, false},
      {"14:05", false, true, false},
      {"14:05:09.250", false, true, false},
      {"24:00:00", false, false, false},
      {"14:60:00", false, false, false},
      {"14:05:", false, false, false},
      {"1988-04-12 14:05:09", false, false, true},
      {"1988-04-12T14:05:09", false, false, true},
      {"1988-04-12 14:05:09x", false, false, false},
      {"", false, false, false},
      {"garbage", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseIsoDate(c.text).has_value(), c.date) << c.text;
    EXPECT_EQ(ParseIsoTime(c.text).has_value(), c.time) << c.text;
    EXPECT_EQ(ParseIsoDateTime(c.text).has_value(), c.date_time) << c.text;
  }
  const auto value = ParseIsoDateTime("1988-04-12 14:05:09.5");
  // ASSERT stops the test here, because the lines below dereference the optional.
  ASSERT_TRUE(value);
  EXPECT_EQ(value->date.day, 12);
  // The fraction is dropped, not rounded: 9.5 seconds stay 9.
  EXPECT_EQ(value->time.second, 9);
}

}  // namespace
}  // namespace talvinor
