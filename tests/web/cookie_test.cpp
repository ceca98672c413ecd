// A cookie's header value and its expiry date as the answer writes it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/scoped_time_zone.h"
#include "web/cookie.h"
#include "web/local_date_time.h"

namespace talvinor {
namespace {

using testing_support::ScopedTimeZone;

// These tests pin the text of a Set-Cookie value and of the expiry date in it. A cookie writes
// name=value, then domain, path, expires and secure in that order, leaving out those not set, and
// its value is encoded, so "a b;c" becomes "a+b%3Bc". The expiry is held as local time and turned
// into GMT under the time zone in place, so each test sets a zone before it formats anything.
TEST(TCookie, HeaderValueCarriesTheAttributesThatAreSet) {
  ScopedTimeZone zone("UTC");
  const TDateTime expiry{{2026, 12, 21}, {11, 7, 52}};
  struct Case {
    TCookie cookie;
    std::string value;
  };
  const Case cases[] = {
      {{"TheCookie", "3", "", "", expiry, false}, "TheCookie=3; expires=Mon, 21 Dec 2026 11:07:52 GMT"},
      {{"TheCookie", "", "", "", std::nullopt, false}, "TheCookie="},
      {{"", "", "", "", std::nullopt, false}, "="},
      {{"n", "a b;c", "", "", std::nullopt, false}, "n=a+b%3Bc"},
      {{"n", "v", "example.com", "/cgi-bin", std::nullopt, false}, "n=v; domain=example.com; path=/cgi-bin"},
      {{"n", "v", "", "", std::nullopt, true}, "n=v; secure"},
      {{"n", "v", "d", "p", expiry, true}, "n=v; domain=d; path=p; expires=Mon, 21 Dec 2026 11:07:52 GMT; secure"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.cookie.HeaderValue(), c.value) << c.value;
}

TEST(TCookie, TheExpiryIsLocalTimeWrittenInGMTWithEnglishNames) {
  struct Case {
    const char* zone;
    TDateTime local;
    std::string gmt;
  };
  // The shift can carry into the day, month, year and weekday: 22:30:05 on 31 December in New
  // York, five hours behind GMT, becomes 03:30:05 on Friday 1 January. July there is four hours
  // behind because of summer time, and Kolkata's offset includes a half hour.
  const Case cases[] = {
      {"UTC", {{2026, 12, 21}, {11, 7, 52}}, "Mon, 21 Dec 2026 11:07:52 GMT"},
      {"America/New_York", {{2026, 12, 21}, {6, 7, 52}}, "Mon, 21 Dec 2026 11:07:52 GMT"},
      {"America/New_York", {{2026, 7, 1}, {12, 0, 0}}, "Wed, 01 Jul 2026 16:00:00 GMT"},
      {"America/New_York", {{2026, 12, 31}, {22, 30, 5}}, "Fri, 01 Jan 2027 03:30:05 GMT"},
      {"Europe/Berlin", {{2027, 3, 1}, {0, 0, 0}}, "Sun, 28 Feb 2027 23:00:00 GMT"},
      {"Asia/Kolkata", {{2026, 5, 9}, {5, 29, 59}}, "Fri, 08 May 2026 23:59:59 GMT"},
  };
  for (const Case& c : cases) {
    // The zone must be in place before ToInstant runs, as the local fields alone don't say which
    // instant is meant.
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(FormatCookieDate(ToInstant(c.local)), c.gmt) << c.zone << ' ' << c.gmt;
  }
}

}  // namespace
}  // namespace talvinor
