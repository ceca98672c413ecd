/*
 * Checks the conversion between TDateTime and std::tm in both directions. A table of dates covers
 * the calendar fields and the way back, and two further tests try the last accepted and the first
 * refused year at each end of int.
 */
#include "base/date_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/exceptions.h"

namespace talvinor {
namespace {

TEST(TmOf, FillsTheCalendarFieldsWithWeekdayAndDayOfTheYear) {
  struct Case {
    TDateTime date_time;
    int weekday;   // 0 is Sunday
    int year_day;  // 0 is 1 January
  };
  // Days of the year count from 0: 12 April 1988 is 31 + 29 + 31 + 11 = 102. 1 March is 60 in 2000
  // but 59 in 1900, which is no leap year. Year 0 is one: its 366 days are 52 weeks and 2 days,
  // which moves 1 January from Saturday (6) to Monday (1).
  const Case cases[] = {
      {{{1970, 1, 1}, {0, 0, 0}}, 4, 0},
      {{{1988, 4, 12}, {14, 5, 9}}, 2, 102},
      {{{2000, 2, 29}, {0, 0, 0}}, 2, 59},
      {{{2000, 3, 1}, {0, 0, 0}}, 3, 60},
      {{{1900, 3, 1}, {0, 0, 0}}, 4, 59},
      {{{2023, 12, 31}, {23, 59, 59}}, 0, 364},
      {{{2024, 12, 31}, {0, 0, 0}}, 2, 365},
      {{{2026, 12, 21}, {11, 7, 52}}, 1, 354},
      {{{1, 1, 1}, {0, 0, 0}}, 1, 0},
      {{{0, 1, 1}, {0, 0, 0}}, 6, 0},
      {{{-1, 3, 1}, {0, 0, 0}}, 1, 59},
      // Far years: weekdays repeat every 400 years.
      {{{2026 + 400 * 5000000, 12, 21}, {0, 0, 0}}, 1, 354},
      {{{INT_MAX, 12, 31}, {23, 59, 59}}, 2, 364},
  };
  for (const Case& c : cases) {
    const TDate& date = c.date_time.date;
    SCOPED_TRACE(std::to_string(date.year) + '-' + std::to_string(date.month) + '-' + std::to_string(date.day));
    const std::tm tm = TmOf(c.date_time);
    // A std::tm counts years from 1900 and months from 0, so April 1988 is held as 88 and 3.
    EXPECT_EQ(tm.tm_year, date.year - 1900);
    EXPECT_EQ(tm.tm_mon, date.month - 1);
    EXPECT_EQ(tm.tm_mday, date.day);
    EXPECT_EQ(tm.tm_hour, c.date_time.time.hour);
    EXPECT_EQ(tm.tm_min, c.date_time.time.minute);
    EXPECT_EQ(tm.tm_sec, c.date_time.time.second);
    EXPECT_EQ(tm.tm_wday, c.weekday);
    EXPECT_EQ(tm.tm_yday, c.year_day);
    EXPECT_EQ(tm.tm_isdst, 0);
    // And back: the conversion loses nothing.
    EXPECT_EQ(DateTimeOf(tm), c.date_time);
  }
}

TEST(TmOf, RefusesAYearBelowWhatABrokenDownTimeHolds) {
  // The year INT_MIN + 1900 is stored as exactly INT_MIN; one year earlier would no longer fit.
  EXPECT_EQ(TmOf({{INT_MIN + 1900, 1, 1}, {0, 0, 0}}).tm_year, INT_MIN);
  try {
    TmOf({{INT_MIN + 1899, 12, 31}, {0, 0, 0}});
    // Reached only when nothing was thrown; the try block is written out so that the message can
    // be checked too.
    ADD_FAILURE() << "no failure";
  } catch (const EConvertError& failure) {
    EXPECT_EQ(failure.Message(), "Time out of range");
  }
}

TEST(DateTimeOf, RefusesAYearPastTheRangeOfInt) {
  std::tm tm{};
  // A zeroed std::tm has day 0, which is no date; with day 1 it is 1 January, and only the year is
  // in question.
  tm.tm_mday = 1;
  tm.tm_year = INT_MAX - 1900;
  EXPECT_EQ(DateTimeOf(tm).date.year, INT_MAX);
  // Adding 1900 to this gives INT_MAX + 1, the first year that does not fit.
  tm.tm_year = INT_MAX - 1899;
  try {
    DateTimeOf(tm);
    ADD_FAILURE() << "no failure";
  } catch (const EConvertError& failure) {
    EXPECT_EQ(failure.Message(), "Time out of range");
  }
}

}  // namespace
}  // namespace talvinor
