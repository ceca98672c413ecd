#include "base/date_time.h"

#include <climits>

#include "base/exceptions.h"

namespace talvinor {

std::tm TmOf(const TDateTime& date_time) {
  const TDate& date = date_time.date;
  if (date.year < INT_MIN + 1900) throw EConvertError("Time out of range");
  std::tm tm{};
  tm.tm_year = date.year - 1900;
  tm.tm_mon = date.month - 1;
  tm.tm_mday = date.day;
  tm.tm_hour = date_time.time.hour;
  tm.tm_min = date_time.time.minute;
  tm.tm_sec = date_time.time.second;
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return tm;
  // Weekday and day of the year, for formats that name them. Weekdays repeat
  // every 400 years (146,097 days, whole weeks), so the year is taken within
  // its 400-year cycle, where no sum can overflow.
  static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int y = ((date.month < 3 ? date.year - 1 : date.year) % 400 + 400) % 400;
  tm.tm_wday = (y + y / 4 - y / 100 + y / 400 + kOffsets[date.month - 1] + date.day) % 7;
  static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const int leap_day = date.month > 2 && IsLeapYear(date.year) ? 1 : 0;
  tm.tm_yday = kDaysBefore[date.month - 1] + leap_day + date.day - 1;
  return tm;
}

TDateTime DateTimeOf(const std::tm& tm) {
  if (tm.tm_year > INT_MAX - 1900) throw EConvertError("Time out of range");
  return TDateTime{{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday}, {tm.tm_hour, tm.tm_min, tm.tm_sec}};
}

}  // namespace talvinor
