/*
 * Formats a cookie as one header value, turning its local expiry time into an instant before
 * writing the date.
 */
#include "web/cookie.h"

#include "web/local_date_time.h"
#include "web/url_coding.h"

namespace talvinor {

std::string TCookie::HeaderValue() const {
  std::string text = URLEncode(Name);
  text += '=';
  text += URLEncode(Value);
  text += "; ";
  if (!Domain.empty()) text += "domain=" + Domain + "; ";
  if (!Path.empty()) text += "path=" + Path + "; ";
  if (Expires) text += "expires=" + FormatCookieDate(ToInstant(*Expires)) + "; ";
  if (Secure) text += "secure";
  // Without Secure, "a=1; " is cut to "a=1".
  if (text.ends_with("; ")) text.resize(text.size() - 2);
  return text;
}

}  // namespace talvinor
