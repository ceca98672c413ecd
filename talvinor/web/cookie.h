#pragma once
// A cookie that the answer sets in the browser.
#include <optional>
#include <string>

#include "base/date_time.h"

namespace talvinor {

// One cookie entry of a response: one Set-Cookie line.
struct TCookie {
  std::string Name;
  std::string Value;
  std::string Domain;
  std::string Path;
  // A local date and time; no expiry when unset.
  std::optional<TDateTime> Expires;
  bool Secure = false;

  // The Set-Cookie header value: "name=value; " with both URL-encoded, then
  // "domain=...; ", "path=...; " and "expires=<GMT date>; " where set, then
  // "secure" when set; a trailing "; " is dropped. For example
  // "TheCookie=3; expires=Mon, 21 Dec 2026 11:07:52 GMT".
  std::string HeaderValue() const;
};

}  // namespace talvinor
