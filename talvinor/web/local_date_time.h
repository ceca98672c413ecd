#pragma once
// Dates and times as the local wall clock shows them, and their conversion to
// GMT by the system's time-zone rules (TZ respected).
#include <ctime>
#include <string>

namespace talvinor {

// A calendar date and a time of day with no zone attached; Month 1 to 12,
// Day 1 to 31, Hour 0 to 23.
struct TLocalDateTime {
  int Year = 1970;
  int Month = 1;
  int Day = 1;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;

  bool operator==(const TLocalDateTime&) const = default;
};

// The local date and time of the instant t.
TLocalDateTime LocalDateTimeOf(std::time_t t);

// The local date and time now.
TLocalDateTime Now();

// The same wall-clock time days calendar days later (earlier when negative),
// normalised by the local rules where that time does not exist on that day.
TLocalDateTime IncDay(const TLocalDateTime& local, int days = 1);

// The instant that a local date and time names; where the wall clock shows it
// twice or never, the system's rules choose.
std::time_t ToInstant(const TLocalDateTime& local);

// The instant t in GMT as a cookie's expiry writes it, with English names
// whatever the locale: "Mon, 21 Dec 2026 11:07:52 GMT".
std::string FormatCookieDate(std::time_t t);

}  // namespace talvinor
