#pragma once
// The calendar: dates and times of day with no zone attached, as the database
// stores them and as the local wall clock shows a cookie's expiry.
#include <ctime>

namespace talvinor {

// A day of the Gregorian calendar: month 1 to 12, day 1 to 31.
struct TDate {
  int year = 1970;
  int month = 1;
  int day = 1;

  bool operator==(const TDate&) const = default;
};

// A time of day: hour 0 to 23, minute and second 0 to 59.
struct TTimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const TTimeOfDay&) const = default;
};

// A date and a time of day on it.
struct TDateTime {
  TDate date;
  TTimeOfDay time;

  bool operator==(const TDateTime&) const = default;
};

// True for the years with a 29 February.
constexpr bool IsLeapYear(int year) noexcept { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The number of days of month (1 to 12) in year: 28 to 31.
constexpr int DaysInMonth(int year, int month) noexcept {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// date_time as the C library's broken-down time, for strftime and mktime.
// The weekday and the day of the year are filled in for a month from 1 to
// 12 and a day from 1 to 31 (mktime ignores them, and normalises a day or
// month out of range); tm_isdst is 0, no summer time, as for a date of no
// zone. Throws EConvertError("Time out of range") for a year before
// INT_MIN + 1900, which a broken-down time cannot hold.
std::tm TmOf(const TDateTime& date_time);

// The date and time that a broken-down time names, as localtime_r, gmtime_r
// and mktime leave it. Throws EConvertError("Time out of range") when its
// year does not fit in an int.
TDateTime DateTimeOf(const std::tm& tm);

}  // namespace talvinor
