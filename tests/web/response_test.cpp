// The response and its CGI answer, cookies and their expiry dates.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "base/exceptions.h"
#include "base/memory_stream.h"
#include "support/memory_channels.h"
#include "web/cgi_request.h"
#include "web/cgi_response.h"
#include "web/cookie.h"
#include "web/local_date_time.h"

namespace talvinor {
namespace {

// Sets TZ for the test process while it lives.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid after the variable changes.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    // A zone that was not set is removed again and not set to an empty string, since the C library
    // treats the two differently. The tzset call that follows makes the library take up the
    // restored zone.
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// A request and its response over in-memory channels.
struct Exchange {
  explicit Exchange(std::string protocol = "HTTP/1.1") {
    // This body runs after the members below are built, so the response already exists when the
    // protocol is set. That works because variables are looked up when they are needed. An empty
    // protocol leaves SERVER_PROTOCOL unset, and the answer is then the body without headers.
    if (!protocol.empty()) environment.Set("SERVER_PROTOCOL", protocol);
  }
  // The order of the members matters: the request is built from the environment and the input, and
  // the response from the request and the output, so each must be declared after what it uses.
  // Destruction runs the other way round.
  TEnvironmentList environment;
  TBytesInput input{""};
  TCGIRequest request{environment, input};
  TBytesOutput output;
  TCGIResponse response{request, output};
};

std::unique_ptr<TStream> StreamOf(const std::string& bytes, std::int64_t position = 0) {
  auto stream = std::make_unique<TMemoryStream>();
  stream->Write(bytes.data(), bytes.size());
  // Writing moves the position along, so it is set afterwards; sending starts from here, and with
  // the default of 0 it covers all the bytes.
  stream->SetPosition(position);
  return stream;
}

TEST(TWebResponse, StartsAt200OkTextHtmlWithNothingSent) {
  Exchange exchange;
  const TWebResponse& response = exchange.response;
  EXPECT_EQ(response.StatusCode(), 200);
  EXPECT_EQ(response.ReasonString(), "OK");
  EXPECT_EQ(response.ContentType(), "text/html");
  EXPECT_EQ(response.Content(), "");
  EXPECT_EQ(response.ContentStream(), nullptr);
  EXPECT_EQ(response.ContentLength(), 0);
  EXPECT_TRUE(response.Cookies().empty());
  EXPECT_FALSE(response.Sent());
}

TEST(TWebResponse, StatusCodesTakeTheirReasonWhenTheCodeChanges) {
  struct Case {
    std::int32_t code;
    std::string status_line;
  };
  // Of these codes, 200, 302 and 500 bring a reason of their own. The others end in the same
  // status line as an empty reason does, so even 404 is written as 200 OK.
  const Case cases[] = {
      {200, "Status: 200 OK\r\n"},
      {302, "Status: 302 Moved Temporarily\r\n"},
      {500, "Status: 500 Internal Server Error\r\n"},
      {404, "Status: 200 OK\r\n"},
      {0, "Status: 200 OK\r\n"},
      {-1, "Status: 200 OK\r\n"},
  };
  for (const Case& c : cases) {
    Exchange exchange;
    exchange.response.SetStatusCode(c.code);
    EXPECT_EQ(exchange.response.HeaderBlock().substr(0, c.status_line.size()), c.status_line) << c.code;
  }

  Exchange exchange;
  TCGIResponse& response = exchange.response;
  response.SetReasonString("Custom");
  // A new response already stands at 200, so this is no change of code and the custom reason
  // survives.
  response.SetStatusCode(200);
  EXPECT_EQ(response.ReasonString(), "Custom") << "the same code keeps the reason";
  response.SetReasonString("");
  EXPECT_EQ(response.HeaderBlock().substr(0, 16), "Status: 200 OK\r\n") << "an empty reason gives 200 OK";
  response.SetStatusCode(-5);
  // The reason is set after the code, because a change of code would replace it. With a reason in
  // place, it is the negative code alone that leads to 200 OK.
  response.SetReasonString("Odd");
  EXPECT_EQ(response.HeaderBlock().substr(0, 16), "Status: 200 OK\r\n") << "a code of 0 or less gives 200 OK";
}

TEST(TCGIResponse, WritesTheHeaderBlockInItsOrderThenTheBody) {
  Exchange exchange;
  TCGIResponse& response = exchange.response;
  // The setters are called in another order than the lines are expected in, so the order of the
  // block is the response's own. The body has 3 + 5 + 4 = 12 bytes, the Content-Length below.
  response.SetContent("<p>hello</p>");
  // Name and value are both encoded: the blank becomes + and the semicolon %3B, as a bare
  // semicolon would end the value in the header.
  response.AddCookie("a b", "1;2");
  response.AddCookie("TheCookie", "3");
  response.SetLocation("http://elsewhere/");
  response.SetContentType("text/plain");
  response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(),
            "Status: 200 OK\r\n"
            "Location: http://elsewhere/\r\n"
            "Set-Cookie: a+b=1%3B2\r\n"
            "Set-Cookie: TheCookie=3\r\n"
            "Content-Type: text/plain\r\n"
            "Content-Length: 12\r\n"
            "Content:\r\n"
            "\r\n"
            "<p>hello</p>");
  EXPECT_EQ(exchange.output.Writes(), 2u) << "the header block goes out in one piece";
  EXPECT_TRUE(response.Sent());
}

TEST(TCGIResponse, LeavesOutEmptyValuesAndTheLengthOfAnEmptyBody) {
  Exchange exchange;
  exchange.response.SetContentType("");
  exchange.response.SendResponse();
  // The Content: line and the blank line after it are written even with nothing to send. An empty
  // content string drops Content-Length, whereas an empty content stream gives a length of 0.
  EXPECT_EQ(exchange.output.Bytes(), "Status: 200 OK\r\nContent:\r\n\r\n");
}

TEST(TCGIResponse, WithoutAServerProtocolWritesTheBodyAlone) {
  Exchange exchange("");
  // Cookies travel in the header block, so without a server protocol this one does not reach the
  // output.
  exchange.response.AddCookie("c", "1");
  exchange.response.SetContent("body only");
  exchange.response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(), "body only");
  EXPECT_TRUE(exchange.response.Sent());
}

TEST(TCGIResponse, SendsAContentStreamInPiecesFromItsPositionAndThenDestroysIt) {
  std::string big(20000, 'x');
  big[0] = 'A';
  // The marks sit on the first byte, the first byte of the second piece and the last byte, so a
  // piece that is lost, repeated or out of place shows up in the comparison.
  big[8192] = 'B';
  big.back() = 'Z';
  // With no protocol there is no header block, so the count of writes below is that of the body
  // pieces alone.
  Exchange exchange("");
  exchange.response.SetContent("ignored while a stream is set");
  exchange.response.SetContentStream(StreamOf(big));
  EXPECT_EQ(exchange.response.ContentLength(), 20000);
  exchange.response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(), big);
  EXPECT_EQ(exchange.output.Writes(), 3u) << "8192 + 8192 + 3616";
  EXPECT_EQ(exchange.response.ContentStream(), nullptr);

  Exchange from_position;
  from_position.response.SetContentStream(StreamOf("0123456789", 4));
  from_position.response.SendResponse();
  EXPECT_EQ(from_position.output.Bytes(),
            "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10\r\nContent:\r\n\r\n456789");
}

TEST(TCGIResponse, SettingAContentStreamTwiceDestroysTheFirst) {
  // A stream that reports its own destruction.
  class WatchedStream final : public TStream {
   public:
    // The stream holds a reference to the flag and sets it in its destructor, so the flag must
    // live longer than the response that owns the stream. That is why the flag is declared before
    // the exchange below.
    explicit WatchedStream(bool& destroyed) : destroyed_(destroyed) {}
    ~WatchedStream() override { destroyed_ = true; }
    std::size_t Read(void*, std::size_t) override { return 0; }
    void Write(const void*, std::size_t) override {}
    std::int64_t Size() const override { return 99; }
    std::int64_t Position() const override { return 0; }
    void SetPosition(std::int64_t) override {}

   private:
    bool& destroyed_;
  };
  bool first_destroyed = false;
  Exchange exchange;
  exchange.response.SetContentStream(std::make_unique<WatchedStream>(first_destroyed));
  EXPECT_EQ(exchange.response.ContentLength(), 99);
  exchange.response.SetContentStream(StreamOf("second"));
  // Checked before anything is sent, so it is the second call of the setter that destroys the
  // first stream, not the sending.
  EXPECT_TRUE(first_destroyed);
  exchange.response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(),
            "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 6\r\nContent:\r\n\r\nsecond");
}

TEST(TCGIResponse, AnEmptyContentStreamStillGivesItsLength) {
  Exchange exchange;
  exchange.response.SetContentType("image/jpeg");
  exchange.response.SetContentStream(std::make_unique<TMemoryStream>());
  exchange.response.SendResponse();
  EXPECT_EQ(exchange.output.Bytes(),
            "Status: 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 0\r\nContent:\r\n\r\n");
}

TEST(TCGIResponse, SendRedirectAnswersAtOnceWith302AndItsPage) {
  Exchange exchange;
  // The redirect replaces this type with text/html, since its body is now a page.
  exchange.response.SetContentType("image/jpeg");
  // No SendResponse call follows: the redirect sets the status, the location and the page and
  // sends them itself.
  exchange.response.SendRedirect("http://www.example.com/?a=1&b=\"2\"");
  const std::string page =
      "<html><title>Document Moved 302</title>\r\n"
      "<body><h1>Object Moved</h1><hr>\r\n"
      "This Object may be found <a HREF=\"http://www.example.com/?a=1&b=\"2\"\">here.</a><br>\r\n"
      "<br></body></html>\r\n";
  EXPECT_EQ(exchange.output.Bytes(),
            "Status: 302 Moved Temporarily\r\n"
            "Location: http://www.example.com/?a=1&b=\"2\"\r\n"
            "Content-Type: text/html\r\n"
            "Content-Length: " +
                std::to_string(page.size()) +
                "\r\n"
                "Content:\r\n\r\n" +
                page);
  EXPECT_TRUE(exchange.response.Sent());
}

TEST(TCookie, HeaderValueCarriesTheAttributesThatAreSet) {
  // In UTC the local expiry and its GMT form show the same clock time, which keeps zone arithmetic
  // out of these cases.
  ScopedTimeZone zone("UTC");
  const TDateTime expiry{{2026, 12, 21}, {11, 7, 52}};
  struct Case {
    TCookie cookie;
    std::string value;
  };
  // The attributes come in the fixed order domain, path, expires, secure, and those that are empty
  // or not set are left out. The equals sign is written even when name and value are both empty.
  // Domain and path go out as they are, so /cgi-bin keeps its slash.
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
  // Each row shifts by the zone's offset on that date. New York is 5 hours behind GMT in December
  // but 4 in July, so noon becomes 16:00. 22:30:05 on 31 December passes into the next year, and
  // midnight in Berlin on 1 March falls back to 28 February. Kolkata's offset of 5:30 turns
  // 5:29:59 into the last second of the day before. The weekday has to follow the GMT date, not
  // the local one.
  const Case cases[] = {
      {"UTC", {{2026, 12, 21}, {11, 7, 52}}, "Mon, 21 Dec 2026 11:07:52 GMT"},
      {"America/New_York", {{2026, 12, 21}, {6, 7, 52}}, "Mon, 21 Dec 2026 11:07:52 GMT"},
      {"America/New_York", {{2026, 7, 1}, {12, 0, 0}}, "Wed, 01 Jul 2026 16:00:00 GMT"},
      {"America/New_York", {{2026, 12, 31}, {22, 30, 5}}, "Fri, 01 Jan 2027 03:30:05 GMT"},
      {"Europe/Berlin", {{2027, 3, 1}, {0, 0, 0}}, "Sun, 28 Feb 2027 23:00:00 GMT"},
      {"Asia/Kolkata", {{2026, 5, 9}, {5, 29, 59}}, "Fri, 08 May 2026 23:59:59 GMT"},
  };
  for (const Case& c : cases) {
    // Must be in place before ToInstant runs, as the conversion depends on the current zone. It
    // ends with each round, so the rows do not affect one another.
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(FormatCookieDate(ToInstant(c.local)), c.gmt) << c.zone << ' ' << c.gmt;
  }
}

TEST(IncDay, MovesOneCalendarDayOfLocalTime) {
  struct Case {
    const char* zone;
    TDateTime from;
    TDateTime to;
  };
  // The day is added to the calendar date and not as 86400 seconds, and it carries over the ends
  // of months and years: 28 February leads to 1 March in 2027 but to the 29th in the leap year
  // 2028.
  const Case cases[] = {
      {"UTC", {{2026, 12, 21}, {11, 7, 52}}, {{2026, 12, 22}, {11, 7, 52}}},
      {"UTC", {{2026, 12, 31}, {23, 59, 59}}, {{2027, 1, 1}, {23, 59, 59}}},
      {"UTC", {{2027, 2, 28}, {8, 0, 0}}, {{2027, 3, 1}, {8, 0, 0}}},
      {"UTC", {{2028, 2, 28}, {8, 0, 0}}, {{2028, 2, 29}, {8, 0, 0}}},
      // The day before summer time starts: the same clock time one day on,
      // 23 hours later.
      {"America/New_York", {{2026, 3, 7}, {12, 0, 0}}, {{2026, 3, 8}, {12, 0, 0}}},
      // A clock time that the change skips moves past the gap.
      {"America/New_York", {{2026, 3, 7}, {2, 30, 0}}, {{2026, 3, 8}, {3, 30, 0}}},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(IncDay(c.from), c.to) << c.zone << ' ' << c.from.date.month << '/' << c.from.date.day;
  }
  ScopedTimeZone zone("America/New_York");
  // New York skips an hour in the night to 8 March 2026, so noon to noon is 23 hours, or 82800
  // seconds, although the clock time stays the same.
  EXPECT_EQ(ToInstant(IncDay({{2026, 3, 7}, {12, 0, 0}})) - ToInstant({{2026, 3, 7}, {12, 0, 0}}), 23 * 3600);
}

TEST(IncDay, CrossesTheLastSecondBeforeTheEpoch) {
  // mktime answers -1 for this second as it does for a failure.
  ScopedTimeZone zone("UTC");
  const TDateTime last{{1969, 12, 31}, {23, 59, 59}};
  // Starts at second -86401, and one day more gives -1. Taking that result for an error would make
  // this call fail.
  EXPECT_EQ(IncDay({{1969, 12, 30}, {23, 59, 59}}), last);
  EXPECT_EQ(ToInstant(last), -1);
  EXPECT_EQ(FormatCookieDate(-1), "Wed, 31 Dec 1969 23:59:59 GMT");
}

// The message of the EConvertError that call raises; "no failure" when it
// raises none.
std::string ConvertFailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EConvertError& failure) {
    return failure.Message();
  }
  return "no failure";
}

TEST(LocalDateTime, ATimeTheCalendarCannotNameIsAFailure) {
  ScopedTimeZone zone("UTC");
  // With a 64-bit time_t this moment lies in a year far too large for the int that struct tm keeps
  // it in, so the instant itself is valid but has no calendar date.
  constexpr std::time_t kLast = std::numeric_limits<std::time_t>::max();
  const std::string kOut = "Time out of range";
  // Past the years that time_t holds, and past those of an int.
  EXPECT_EQ(ConvertFailureOf([] { IncDay({{2147480000, 1, 1}, {0, 0, 0}}, 2000000000); }), kOut);
  // One day after the last day of year INT_MAX would need a year that an int cannot hold.
  EXPECT_EQ(ConvertFailureOf([] { IncDay({{INT_MAX, 12, 31}, {12, 0, 0}}); }), kOut);
  // The surplus months carry into the year: INT_MAX / 12 is about 178 million years, while
  // 2147480000 is only 3647 short of the largest int.
  EXPECT_EQ(ConvertFailureOf([] { ToInstant({{2147480000, INT_MAX, 1}, {0, 0, 0}}); }), kOut);
  EXPECT_EQ(ConvertFailureOf([&] { LocalDateTimeOf(kLast); }), kOut);
  EXPECT_EQ(ConvertFailureOf([&] { FormatCookieDate(kLast); }), kOut);
}

}  // namespace
}  // namespace talvinor
