// The cookie the answer sets and the visit counter that reads it back. The
// input is a cookie name, a zero byte, a value, a zero byte, and the text of
// a request's Cookie header: the name and value make one Set-Cookie value
// (its expiry taken from the header's length), and the header is sent to the
// home page, whose count must be one more than the cookie's reading.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "base/exceptions.h"
#include "fuzz_check.h"
#include "talvinor_request.h"
#include "web/cookie.h"
#include "web/field_list.h"
#include "web/local_date_time.h"
#include "web/url_coding.h"

namespace {

void CheckCookieDate(std::string_view date) {
  // "Mon, 21 Dec 2026 11:07:52 GMT"
  static constexpr std::string_view kShape = "Aaa, 00 Aaa 0000 00:00:00 GMT";
  if (date.size() != kShape.size()) fuzz::Finding("expiry date of another length", date);
  for (std::size_t i = 0; i < date.size(); ++i) {
    const bool ok = kShape[i] == '0' ? date[i] >= '0' && date[i] <= '9'
                    : kShape[i] == 'A' || kShape[i] == 'a'
                        ? (date[i] >= 'A' && date[i] <= 'Z') || (date[i] >= 'a' && date[i] <= 'z')
                        : date[i] == kShape[i];
    if (!ok) fuzz::Finding("expiry date of another shape", date);
  }
}

void CheckSetCookie(const std::size_t seconds, std::string name, std::string value) {
  talvinor::TCookie cookie;
  cookie.Name = name;
  cookie.Value = value;
  cookie.Path = "/cgi-bin";
  cookie.Expires = talvinor::IncDay(talvinor::LocalDateTimeOf(static_cast<std::time_t>(seconds % 4102444800u)),
                                    static_cast<int>(seconds % 800) - 400);
  const std::string header = cookie.HeaderValue();
  if (header.find_first_of("\r\n") != std::string::npos) fuzz::Finding("CR or LF in a Set-Cookie value", header);
  const std::string start = talvinor::URLEncode(name) + "=" + talvinor::URLEncode(value) + "; path=/cgi-bin; expires=";
  if (!header.starts_with(start)) fuzz::Finding("Set-Cookie value does not start with name and value", header);
  CheckCookieDate(std::string_view(header).substr(start.size()));
  const talvinor::TFieldList read_back = talvinor::ExtractFields(header, ';', " ");
  if (read_back.Count() == 0 || read_back.Strings(0) != name + "=" + value) {
    fuzz::Finding("the cookie does not read back as it was set", header);
  }
}

// What the home page counts for a Cookie header, or nothing when the header
// cannot be read.
std::optional<std::string> ExpectedCount(const std::string& cookies) {
  std::string value;
  try {
    value = std::string(talvinor::ExtractFields(cookies, ';', " ").Values("TheCookie"));
  } catch (const talvinor::Exception&) {
    return std::nullopt;
  }
  if (value.empty()) value = "0";
  const auto count = fuzz::WholeNumber(value);
  if (!count) return "1";
  return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(*count) + 1u));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t first = text.find('\0');
  const std::size_t second = first == std::string::npos ? std::string::npos : text.find('\0', first + 1);
  if (second == std::string::npos) return 0;
  const std::string cookies = text.substr(second + 1);
  CheckSetCookie(size * 7919, text.substr(0, first), text.substr(first + 1, second - first - 1));

  const std::string answer =
      fuzz::ServeTalvinor(
          {{"SERVER_PROTOCOL", "HTTP/1.1"}, {"REQUEST_METHOD", "GET"}, {"SCRIPT_NAME", "/t"}, {"HTTP_COOKIE", cookies}},
          "")
          .Bytes;
  const auto expected = ExpectedCount(cookies);
  if (!expected) {
    if (!answer.starts_with("Status: 500 ")) fuzz::Finding("an unreadable Cookie header gives no failure", answer);
    return 0;
  }
  const auto set_cookie = fuzz::HeaderOf(answer, "Set-Cookie");
  if (!set_cookie || !set_cookie->starts_with("TheCookie=" + *expected + "; expires=")) {
    fuzz::Finding("the visit cookie is not one more than the request's", answer);
  }
  if (fuzz::BodyOf(answer).find("browser  = " + *expected + "\r\n") == std::string_view::npos) {
    fuzz::Finding("the page shows another count than the cookie", answer);
  }
  return 0;
}
