#include "web/local_date_time.h"

#include <cstdio>

namespace talvinor {

namespace {

std::tm ToTm(const TLocalDateTime& local) {
  std::tm tm{};
  tm.tm_year = local.Year - 1900;
  tm.tm_mon = local.Month - 1;
  tm.tm_mday = local.Day;
  tm.tm_hour = local.Hour;
  tm.tm_min = local.Minute;
  tm.tm_sec = local.Second;
  // Let the zone rules decide whether summer time applies.
  tm.tm_isdst = -1;
  return tm;
}

TLocalDateTime FromTm(const std::tm& tm) {
  return TLocalDateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

TLocalDateTime LocalDateTimeOf(std::time_t t) {
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return TLocalDateTime{};
  return FromTm(tm);
}

TLocalDateTime Now() { return LocalDateTimeOf(std::time(nullptr)); }

TLocalDateTime IncDay(const TLocalDateTime& local, int days) {
  std::tm tm = ToTm(local);
  tm.tm_mday += days;
  // mktime normalises the fields in place: the day rolls into the next month
  // or year, and a time inside a summer-time gap moves past it.
  if (std::mktime(&tm) == static_cast<std::time_t>(-1)) return local;
  return FromTm(tm);
}

std::time_t ToInstant(const TLocalDateTime& local) {
  std::tm tm = ToTm(local);
  return std::mktime(&tm);
}

std::string FormatCookieDate(std::time_t t) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (::gmtime_r(&t, &tm) == nullptr) {
    // Out of the calendar's range: write the start of the epoch instead.
    tm = std::tm{};
    tm.tm_mday = 1;
    tm.tm_year = 70;
    tm.tm_wday = 4;
  }
  char text[64];
  const int n = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                              kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

}  // namespace talvinor
