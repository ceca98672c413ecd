#include "web/local_date_time.h"

#include <cstdio>

#include "base/exceptions.h"

namespace talvinor {

namespace {

// Normalises tm by the local zone rules, as mktime does, and returns its
// instant. mktime returns -1 both for a failure and for the second before the
// epoch; only a success fills in the weekday, which tells the two apart.
std::time_t MakeLocal(std::tm& tm) {
  // Let the zone rules decide whether summer time applies.
  tm.tm_isdst = -1;
  tm.tm_wday = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1) throw EConvertError("Time out of range");
  return t;
}

}  // namespace

TDateTime LocalDateTimeOf(std::time_t t) {
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) throw EConvertError("Time out of range");
  return DateTimeOf(tm);
}

// The clock of this program's machine is within the calendar, so Now does not throw.
TDateTime Now() { return LocalDateTimeOf(std::time(nullptr)); }

TDateTime IncDay(const TDateTime& local, int days) {
  std::tm tm = TmOf(local);
  if (__builtin_add_overflow(tm.tm_mday, days, &tm.tm_mday)) throw EConvertError("Time out of range");
  // mktime normalises the fields in place: the day rolls into the next month
  // or year, and a time inside a summer-time gap moves past it.
  MakeLocal(tm);
  return DateTimeOf(tm);
}

std::time_t ToInstant(const TDateTime& local) {
  std::tm tm = TmOf(local);
  return MakeLocal(tm);
}

std::string FormatCookieDate(std::time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (::gmtime_r(&t, &tm) == nullptr) throw EConvertError("Time out of range");
  // The longest text, with a year of eleven characters, is 36 bytes: it
  // always fits, and snprintf cannot fail on this format.
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%s, %02d %s %04lld %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                              kMonths[tm.tm_mon], tm.tm_year + 1900LL, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace talvinor
