// Local calendar time: a day on, the instant of a local time, and the times
// the calendar cannot name.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <functional>
#include <limits>
#include <string>

#include "base/exceptions.h"
#include "support/scoped_time_zone.h"
#include "web/local_date_time.h"

namespace talvinor {
namespace {

using testing_support::ScopedTimeZone;

TEST(IncDay, MovesOneCalendarDayOfLocalTime) {
  struct Case {
    const char* zone;
    TDateTime from;
    TDateTime to;
  };
  const Case cases[] = {
      {"UTC", {{2026, 12, 21}, {11, 7, 52}}, {{2026, 12, 22}, {11, 7, 52}}},
      {"UTC", {{2026, 12, 31}, {23, 59, 59}}, {{2027, 1, 1}, {23, 59, 59}}},
      {"UTC", {{2027, 2, 28}, {8, 0, 0}}, {{2027, 3, 1}, {8, 0, 0}}},
      {"UTC", {{2028, 2, 28}, {8, 0, 0}}, {{2028, 2, 29}, {8, 0, 0}}},
      // The day before summer time starts: the same clock time one day on,
      // 23 hours later.
      {"America/New_York", {{2026, 3, 7}, {12, 0, 0}}, {{2026, 3, 8}, {12, 0, 0}}},
      // A clock time that the change skips moves past the gap.
      {"America/New_York", {{2026, 3, 7}, {2, 30, 0}}, {{2026, 3, 8}, {3, 30, 0}}},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(IncDay(c.from), c.to) << c.zone << ' ' << c.from.date.month << '/' << c.from.date.day;
  }
  ScopedTimeZone zone("America/New_York");
  EXPECT_EQ(ToInstant(IncDay({{2026, 3, 7}, {12, 0, 0}})) - ToInstant({{2026, 3, 7}, {12, 0, 0}}), 23 * 3600);
}

TEST(IncDay, CrossesTheLastSecondBeforeTheEpoch) {
  // mktime answers -1 for this second as it does for a failure.
  ScopedTimeZone zone("UTC");
  const TDateTime last{{1969, 12, 31}, {23, 59, 59}};
  EXPECT_EQ(IncDay({{1969, 12, 30}, {23, 59, 59}}), last);
  EXPECT_EQ(ToInstant(last), -1);
  EXPECT_EQ(FormatCookieDate(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
}

// The message of the EConvertError that call raises; "no failure" when it
// raises none.
std::string ConvertFailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EConvertError& failure) {
    return failure.Message();
  }
  return "no failure";
}

TEST(LocalDateTime, ATimeTheCalendarCannotNameIsAFailure) {
  ScopedTimeZone zone("UTC");
  constexpr std::time_t kLast = std::numeric_limits<std::time_t>::max();
  const std::string kOut = "Time out of range";
  // Past the years that time_t holds, and past those of an int.
  EXPECT_EQ(ConvertFailureOf([] { IncDay({{2147480000, 1, 1}, {0, 0, 0}}, 2000000000); }), kOut);
  EXPECT_EQ(ConvertFailureOf([] { IncDay({{INT_MAX, 12, 31}, {12, 0, 0}}); }), kOut);
  EXPECT_EQ(ConvertFailureOf([] { ToInstant({{2147480000, INT_MAX, 1}, {0, 0, 0}}); }), kOut);
  EXPECT_EQ(ConvertFailureOf([&] { LocalDateTimeOf(kLast); }), kOut);
  EXPECT_EQ(ConvertFailureOf([&] { FormatCookieDate(kLast); }), kOut);
}

}  // namespace
}  // namespace talvinor
