#pragma once
// Dates and times as the local wall clock shows them, and their conversion to
// GMT by the system's time-zone rules (TZ respected).
#include <ctime>
#include <string>

#include "base/date_time.h"

namespace talvinor {

// The local date and time of the instant t. Throws EConvertError("Time out of
// range") when the calendar cannot name it (a year past the range of int).
TDateTime LocalDateTimeOf(std::time_t t);

// The local date and time now.
TDateTime Now();

// The same wall-clock time days calendar days later (earlier when negative),
// normalised by the local rules where that time does not exist on that day.
// Throws EConvertError("Time out of range") when the day it lands on has no
// instant (a year past what time_t holds).
TDateTime IncDay(const TDateTime& local, int days = 1);

// The instant that a local date and time names; where the wall clock shows it
// twice or never, the system's rules choose. Throws as IncDay.
std::time_t ToInstant(const TDateTime& local);

// The instant t in GMT as a cookie's expiry writes it, with English names
// whatever the locale: "Mon, 21 Dec 2026 11:07:52 GMT". Throws
// EConvertError("Time out of range") when the calendar cannot name t.
std::string FormatCookieDate(std::time_t t);

}  // namespace talvinor
