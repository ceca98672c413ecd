// Whole-program tests: the installed talvinor run as a web server runs it,
// its whole answer compared byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/page_request.h"
#include "support/run_cgi.h"

namespace {

using testing_support::CgiRequest;
using testing_support::CgiResult;
using testing_support::kScript;
using testing_support::RunCgi;
using testing_support::StagedProgram;
using testing_support::Variables;

// The home page, line by line; {script} stands for the HTML-escaped script
// name and {count} for the visit count.
const std::vector<std::string> kHomePage = {
    "<HTML>",
    "<TITLE>ISAPI/NSAPI/APACHE/CGI Example</TITLE>",
    "<BODY>",
    "<H3>ISAPI/NSAPI/APACHE/CGI Example server</H3>",
    "NOTE:  The links on this page assume that you have placed Brenwick/Talvinor in a scripts",
    "directory off of your WWW servers root directory.",
    "<P>",
    "<B>Web Examples</B>",
    "<P>",
    "<B>TPageProducer using a Custom Tag</B><BR>",
    "For an example of using a TPageProducer with a Custom Tag click",
    "<A HREF=\"{script}/customerlist\">here</A>.  This example returns",
    "list of all customers from the Customer.DB table.  You can click the customer's",
    "name to view a listing of their orders.",
    "<P>",
    "<B>TDatasetTableProducer</B><BR>",
    "For an example of using the TDatasetTableProducer to display the Employee table click ",
    "<A HREF=\"{script}/employeelist\">here</A>.",
    "<P>",
    "<B>TDatasetPageProducer</B><BR>",
    "For an example of using the TDatasetPageProducer and of returning a graphic",
    "from a table click <A HREF=\"{script}/biolife\">here</A>.  This example",
    "makes use of the JPeg unit to display a bitmap stored in the graphic field of the",
    "Biolife.DB table.",
    "<P>",
    "<B>Server Redirect</B><BR>",
    "Click <A HREF=\"{script}/redirect\">here</A> for a demonstration of",
    "how to redirect a use to an other web site.",
    "<P>",
    "<B>Cookies</B><BR>",
    "For an example of using Cookies hit the refresh button on your browser and see ",
    "how the number of hits is incremented, it remembers the count even after you close the browser.",
    "Cookies are stored on the browser side, and every time the browser hits the server that ",
    "created the cookie, it sends the cookie back to the server.<BR><BR>",
    "Number of hits from this browser  = {count}",
    "</BODY>",
    "</HTML>",
    "",
    "",
    " ",
    " ",
};

// The search resumes after the inserted value, so a value that itself contains the marker is not
// expanded again and the loop ends. The marker must not be empty, because find would then match at
// each position it is given.
std::string Replace(std::string text, const std::string& marker, const std::string& value) {
  for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size())) {
    text.replace(at, marker.size(), value);
  }
  return text;
}

// Expects a script name that is already HTML-escaped and inserts it as it stands. The script goes
// in before the count, so a script name containing {count} would be changed by the second pass.
// Each line of kHomePage gets a CRLF, the blank ones at the end included, and those bytes count
// towards the Content-Length.
std::string HomePage(const std::string& escaped_script, const std::string& count) {
  std::string page;
  for (const std::string& line : kHomePage) {
    page += Replace(Replace(line, "{script}", escaped_script), "{count}", count) + "\r\n";
  }
  return page;
}

// The expiry that a home page served at instant t writes into its cookie:
// one calendar day of local time later, in GMT. Worked out here with the C
// library in the C locale, independently of the program.
std::string ExpiryAt(std::time_t t, const std::string& zone) {
  const char* old_zone = std::getenv("TZ");
  // The text is copied because the pointer from getenv may no longer be valid once setenv has
  // changed TZ. The optional keeps an unset TZ apart from one set to an empty string, which the C
  // library treats differently.
  const std::optional<std::string> old = old_zone ? std::optional<std::string>(old_zone) : std::nullopt;
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
  std::tm local{};
  ::localtime_r(&t, &local);
  // The day may run past the end of the month, and mktime normalises it: 31 January becomes 32
  // January and then 1 February.
  local.tm_mday += 1;
  // With -1, mktime works out for itself whether daylight saving time applies on the new date. The
  // wall-clock time is kept, so the expiry can lie 23 or 25 hours ahead when the clocks change in
  // between. Keeping the flag of the starting day would shift the result by an hour.
  local.tm_isdst = -1;
  const std::time_t expires = std::mktime(&local);
  std::tm gmt{};
  ::gmtime_r(&expires, &gmt);
  // The longest text this format gives for a four-digit year is 29 characters, as in "Thu, 01 Jan
  // 1970 00:00:00 GMT", so 64 bytes leave ample room.
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &gmt);
  // The zone belongs to the whole test process, so it is put back before returning. An unset
  // variable has to be unset again, and the tzset that follows makes the C library take up the
  // restored value.
  if (old) {
    ::setenv("TZ", old->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  return text;
}

// The Content-Type of an HTML answer whose bytes are UTF-8 beyond ASCII.
const std::string kUTF8HTML = "text/html; charset=utf-8";

// Builds the expected answer in the exact order the comparison needs: status, the given headers,
// Content-Type, Content-Length, then a bare "Content:" line that closes the header block. The
// length counts bytes, not characters, so a two-byte UTF-8 letter adds two. An empty body gets no
// Content-Length line at all.
std::string Answer(const std::string& status, const std::vector<std::string>& headers, const std::string& body,
                   const std::string& content_type = "text/html") {
  std::string answer = "Status: " + status + "\r\n";
  for (const std::string& header : headers) answer += header + "\r\n";
  answer += "Content-Type: " + content_type + "\r\n";
  if (!body.empty()) answer += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return answer + "Content:\r\n\r\n" + body;
}

// A GET request for path with the usual CGI variables and TZ=UTC, plus
// extra ones (which replace a usual one of the same name).
CgiRequest Request(const std::string& path, const Variables& extra = {}) {
  Variables variables = {{"TZ", "UTC"}};
  testing_support::SetVariables(variables, extra);
  return testing_support::MakeRequest({.path = path, .extra = variables});
}

// The expected expiry has to be computed in the zone the program was run with, so the zone is read
// back from the request's own environment. The first TZ entry counts, and UTC stands in when there
// is none.
std::string ZoneOf(const CgiRequest& request) {
  for (const auto& [name, value] : request.env) {
    if (name == "TZ") return value;
  }
  return "UTC";
}

// Runs the program and checks that it answered with the home page showing
// count and setting the cookie to it, with an expiry of one day after a
// moment during the run. Returns the result for further checks.
CgiResult ExpectHomePage(const CgiRequest& request, const std::string& count,
                         const std::string& escaped_script = kScript, const std::string& content_type = "text/html") {
  // The program reads the clock at some unknown moment during its run, so the time is taken on
  // both sides of it. A run that starts at second 100 and ends at 102 may carry the expiry for
  // 100, 101 or 102, and each of these is tried.
  const std::time_t before = std::time(nullptr);
  const CgiResult result = RunCgi(StagedProgram("talvinor"), request);
  const std::time_t after = std::time(nullptr);
  // A non-fatal check, since GoogleTest's ASSERT macros can only be used in functions returning
  // void and this one hands back the result.
  EXPECT_EQ(result.exit_code, 0);
  const std::string page = HomePage(escaped_script, count);
  std::vector<std::string> candidates;
  for (std::time_t t = before; t <= after; ++t) {
    candidates.push_back(Answer("200 OK",
                                {"Set-Cookie: TheCookie=" + count + "; expires=" + ExpiryAt(t, ZoneOf(request))}, page,
                                content_type));
    // The whole answer must match one candidate, so header and page are checked together. When
    // none matches, the failure message shows the candidate for the first second only; the others
    // differ just in the expiry.
    if (result.output == candidates.back()) return result;
  }
  ADD_FAILURE() << "the answer is not the home page with count " << count << "; expected\n"
                << candidates.front() << "\ngot\n"
                << result.output;
  return result;
}

TEST(TalvinorHomePage, CountsTheFirstVisitAsOne) { ExpectHomePage(Request("/Root"), "1"); }

TEST(TalvinorHomePage, CountsOneMoreThanTheCookieCarries) {
  struct Case {
    std::string cookie;
    std::string count;
  };
  // The expected count is the cookie's number plus one, where text that is not a number counts as
  // 0. A leading space is accepted (%207 gives 8), and $ introduces hexadecimal ($10 is 16, giving
  // 17). 2147483648 does not fit a signed 32-bit integer and so counts as 0, while 2147483647 fits
  // and wraps round to -2147483648 when one is added. Cookie names match without regard to case
  // and the first match wins, so thecookie=9 gives 10.
  const Case cases[] = {
      {"TheCookie=41", "42"},
      {"TheCookie=", "1"},
      {"TheCookie=abc", "1"},
      {"TheCookie=7+", "1"},
      {"TheCookie=%207", "8"},
      {"TheCookie=2147483648", "1"},
      {"TheCookie=99999999999", "1"},
      {"TheCookie=-5", "-4"},
      {"TheCookie=$10", "17"},
      {"TheCookie=2147483647", "-2147483648"},
      {"TheCookie=-2147483648", "-2147483647"},
      {"a=1; TheCookie=4", "5"},
      {"thecookie=9; TheCookie=3", "10"},
      {"Other=9", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookie);
    ExpectHomePage(Request("/Root", {{"HTTP_COOKIE", c.cookie}}), c.count);
  }
}

TEST(TalvinorHomePage, ReadsTheCookieFromCOOKIEWhenHTTP_COOKIEIsMissing) {
  ExpectHomePage(Request("/", {{"COOKIE", "TheCookie=20"}}), "21");
}

TEST(TalvinorHomePage, WritesTheExpiryInGMTByTheLocalZoneRules) {
  // New York has daylight saving time and Kolkata lies five and a half hours ahead of GMT, so the
  // local date can differ from the GMT one. The German locale checks that the day and month names
  // in the cookie stay English.
  for (const char* zone : {"UTC", "America/New_York", "Asia/Kolkata"}) {
    SCOPED_TRACE(zone);
    ExpectHomePage(Request("/Root", {{"TZ", zone}, {"LC_ALL", "de_DE.UTF-8"}, {"HTTP_COOKIE", "TheCookie=2"}}), "3");
  }
}

TEST(TalvinorHomePage, EscapesTheScriptNameInEveryLink) {
  ExpectHomePage(Request("/Root", {{"SCRIPT_NAME", "/cgi-bin/a\"b&c<d>"}}), "1", "/cgi-bin/a&quot;b&amp;c&lt;d&gt;");
  // An empty script name leaves links that begin with the slash, such as "/customerlist".
  ExpectHomePage(Request("/Root", {{"SCRIPT_NAME", ""}}), "1", "");
}

TEST(TalvinorHomePage, AnswersEveryPathThatNoOtherItemClaims) {
  // A trailing slash or a further segment makes a path different from the item it resembles, so
  // "/customerlist/" and "/redirect/" get the home page.
  for (const char* path : {"/Root", "/root", "/ROOT", "/", "", "/customerlist/", "/customerlist/x", "/redirect/",
                           "/Root/", "/no/such/page", "/a<b"}) {
    SCOPED_TRACE(path);
    ExpectHomePage(Request(path), "1");
  }
  CgiRequest without_path = Request("/");
  // A PATH_INFO that is absent altogether is a separate case from the empty one tried in the loop.
  std::erase_if(without_path.env, [](const auto& variable) { return variable.first == "PATH_INFO"; });
  ExpectHomePage(without_path, "1");
}

TEST(TalvinorHomePage, AnswersEveryMethodAlikeAndReadsAPostedBody) {
  for (const char* method : {"GET", "HEAD", "PUT", "DELETE", "post"}) {
    SCOPED_TRACE(method);
    ExpectHomePage(Request("/Root", {{"REQUEST_METHOD", method}}), "1");
  }
  CgiRequest post = Request(
      "/Root",
      {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "11"}, {"CONTENT_TYPE", "application/x-www-form-urlencoded"}});
  post.body = "CustNo=1&x=2 and bytes beyond the announced length";
  // The announced 11 bytes end after "CustNo=1&x=", so the "2" and everything behind it must stay
  // unread on standard input.
  EXPECT_EQ(ExpectHomePage(post, "1").stdin_consumed, 11);

  CgiRequest short_body = Request("/Root", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "500"}});
  short_body.body = "only this";
  // Only 9 of the announced 500 bytes exist. The end of input ends the read, and the page is still
  // served.
  EXPECT_EQ(ExpectHomePage(short_body, "1").stdin_consumed, 9);

  CgiRequest no_length = Request("/Root", {{"REQUEST_METHOD", "POST"}});
  no_length.body = "unannounced";
  // Without a CONTENT_LENGTH nothing is read, even though a body is waiting.
  EXPECT_EQ(ExpectHomePage(no_length, "1").stdin_consumed, 0);
}

TEST(TalvinorRedirect, SendsExactlyOneAnswerToTheOutsideSite) {
  const std::string page =
      "<html><title>Document Moved 302</title>\r\n"
      "<body><h1>Object Moved</h1><hr>\r\n"
      "This Object may be found <a HREF=\"http://www.example.com/\">here.</a><br>\r\n"
      "<br></body></html>\r\n";
  for (const char* path : {"/redirect", "/REDIRECT"}) {
    // The same cookie makes the home page fail, so a normal redirect here shows that this path
    // does not depend on decoding it. The comparison of the whole output also rules out a
    // Set-Cookie header or a second page after the first.
    const CgiResult result = RunCgi(StagedProgram("talvinor"), Request(path, {{"HTTP_COOKIE", "TheCookie=%"}}));
    EXPECT_EQ(result.output, Answer("302 Moved Temporarily", {"Location: http://www.example.com/"}, page)) << path;
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST(TalvinorFailure, ABrokenCookieEscapeGivesTheFailurePageWithTheNewCookie) {
  // Positions count from 1 over the whole cookie header: "TheCookie=" takes 10 characters, so the
  // lone % stands at 11. The path is shown HTML-escaped at the foot of the page, and the cookie
  // goes out with an empty value and no expiry.
  const CgiResult result = RunCgi(StagedProgram("talvinor"), Request("/a<b&c", {{"HTTP_COOKIE", "TheCookie=%"}}));
  const std::string page =
      "<html><body><h1>Internal Application Error</h1>\r\n"
      "<p>Error decoding URL style (%XX) encoded string at position 11\r\n"
      "<p><hr width=\"100%\"><i>/a&lt;b&amp;c</i></body></html>";
  EXPECT_EQ(result.output, Answer("500 Internal Server Error", {"Set-Cookie: TheCookie="}, page));
  EXPECT_EQ(result.exit_code, 0);

  // The bad escape sits in another cookie, at position 3 of the header, and still fails the
  // request although TheCookie itself is well formed.
  const CgiResult other = RunCgi(StagedProgram("talvinor"), Request("/Root", {{"HTTP_COOKIE", "x=%zz; TheCookie=1"}}));
  const std::string other_page =
      "<html><body><h1>Internal Application Error</h1>\r\n"
      "<p>Invalid URL encoded character (%zz) at position 3\r\n"
      "<p><hr width=\"100%\"><i>/Root</i></body></html>";
  EXPECT_EQ(other.output, Answer("500 Internal Server Error", {"Set-Cookie: TheCookie="}, other_page));
}

TEST(TalvinorCharacterSet, APageOfUTF8TextSaysSoAndKeepsItsBytes) {
  ExpectHomePage(Request("/Root", {{"SCRIPT_NAME", "/cgi-bin/t\xC3\xA4lvinor&"}}), "1", "/cgi-bin/t\xC3\xA4lvinor&amp;",
                 kUTF8HTML);
  // Latin-1 bytes, or an overlong "/", are no UTF-8: the page is not labelled.
  ExpectHomePage(Request("/Root", {{"SCRIPT_NAME", "/cgi-bin/t\xE4lvinor"}}), "1", "/cgi-bin/t\xE4lvinor");
  ExpectHomePage(Request("/Root", {{"SCRIPT_NAME", "/cgi-bin\xC0\xAFx"}}), "1", "/cgi-bin\xC0\xAFx");
}

TEST(TalvinorCharacterSet, AFailurePageIsLabelledByItsOwnBytes) {
  struct Case {
    std::string path;
    std::string shown;
    std::string content_type;
  };
  // The label depends on whether the page's bytes form valid UTF-8. F0 9F 90 A0 is a valid
  // four-byte sequence, whereas ED A0 80 would encode the surrogate U+D800, which UTF-8 does not
  // allow. The literal with FC DF is split before its "e" because a hexadecimal escape would
  // otherwise take that letter in as another digit.
  const Case cases[] = {
      {"/Gr\xC3\xBC\xC3\x9F<e>", "/Gr\xC3\xBC\xC3\x9F&lt;e&gt;", kUTF8HTML},
      {"/\xF0\x9F\x90\xA0", "/\xF0\x9F\x90\xA0", kUTF8HTML},
      {"/Gr\xFC\xDF"
       "e",
       "/Gr\xFC\xDF"
       "e",
       "text/html"},
      {"/\xED\xA0\x80", "/\xED\xA0\x80", "text/html"},
  };
  for (const Case& c : cases) {
    const CgiResult result = RunCgi(StagedProgram("talvinor"), Request(c.path, {{"HTTP_COOKIE", "TheCookie=%"}}));
    const std::string page =
        "<html><body><h1>Internal Application Error</h1>\r\n"
        "<p>Error decoding URL style (%XX) encoded string at position 11\r\n"
        "<p><hr width=\"100%\"><i>" +
        c.shown + "</i></body></html>";
    EXPECT_EQ(result.output, Answer("500 Internal Server Error", {"Set-Cookie: TheCookie="}, page, c.content_type))
        << c.path;
    EXPECT_EQ(result.exit_code, 0);
  }
}

TEST(TalvinorFailure, AnUnreadableBodyGivesTheProcessFailureAnswer) {
  CgiRequest request = Request("/Root", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "5"}});
  // A directory can be opened, but reading from it fails, which provokes a read error instead of a
  // plain end of input.
  request.stdin_kind = testing_support::Stdin::kDirectory;
  const CgiResult result = RunCgi(StagedProgram("talvinor"), request);
  const std::string body =
      "<html><title>Internal Server Error 500</title>\r\n"
      "<h1>Internal Server Error 500</h1><hr>\r\n"
      "Exception: EReadError<br>\r\n"
      "Message: Stream read error<br></html>\r\n";
  // Written out by hand because this answer differs in form from what Answer builds: the status
  // line carries the exception's message, and there is no "Content:" line before the blank one.
  EXPECT_EQ(result.output,
            "Status: 500 Stream read error\r\n"
            "Content-Type: text/html\r\n"
            "Content-Length: " +
                std::to_string(body.size()) +
                "\r\n"
                "\r\n" +
                body);
  EXPECT_EQ(result.exit_code, 0);

  // Without an announced body standard input is never read.
  request.env.pop_back();
  // Standard input is still the directory, so any read would bring back the failure answer. The
  // pop_back removes whichever variable is last, so CONTENT_LENGTH has to remain the final entry
  // of the environment.
  ExpectHomePage(request, "1");
}

TEST(TalvinorAnswer, WithoutAServerProtocolIsTheBodyAlone) {
  CgiRequest request = Request("/Root", {{"HTTP_COOKIE", "TheCookie=6"}});
  std::erase_if(request.env, [](const auto& variable) { return variable.first == "SERVER_PROTOCOL"; });
  const CgiResult result = RunCgi(StagedProgram("talvinor"), request);
  // With no headers there is no expiry to allow for, so the page can be compared directly. The
  // count of 7 shows that the cookie was still read.
  EXPECT_EQ(result.output, HomePage(kScript, "7"));
  EXPECT_EQ(result.exit_code, 0);
}

TEST(TalvinorAnswer, AClientThatHasGoneAwayStillEndsWithExitCodeZero) {
  for (const char* path : {"/Root", "/redirect"}) {
    CgiRequest request = Request(path);
    request.close_stdout = true;
    const CgiResult result = RunCgi(StagedProgram("talvinor"), request);
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. A
    // signal of 0 shows that the program did not end that way.
    EXPECT_EQ(result.signal, 0) << path;
    EXPECT_EQ(result.exit_code, 0) << path;
  }
}

}  // namespace

// A server may hand over non-blocking descriptors: a full output or a body
// that has not arrived yet is waited for, and the answer is the same as
// through ordinary ones.
TEST(TalvinorChannels, WaitsForANonBlockingOutputAndAnInputThatIsLate) {
  const CgiRequest picture = Request("/getimage", {{"QUERY_STRING", "id=90040"}});
  const CgiResult whole = RunCgi(StagedProgram("talvinor"), picture);
  // These checks come first because the later comparison would mean little if the reference were
  // an error page. Only the first 200 bytes are printed, as the rest may be binary.
  ASSERT_NE(whole.output.find("Content-Type: image/jpeg"), std::string::npos) << whole.output.substr(0, 200);
  // The answer has to be longer than 12288 bytes, since a short one might fit into the pipe at
  // once and the waiting would not be exercised.
  ASSERT_GT(whole.output.size(), 3 * 4096u);
  CgiRequest slow = picture;
  slow.slow_stdout = true;
  const CgiResult through_full_pipe = RunCgi(StagedProgram("talvinor"), slow);
  EXPECT_EQ(through_full_pipe.output.size(), whole.output.size());
  // Compared through a bool so that a mismatch does not print the binary picture; the size check
  // above gives the readable hint.
  EXPECT_TRUE(through_full_pipe.output == whole.output);
  EXPECT_EQ(through_full_pipe.exit_code, 0);

  // The query string names customer 1221 and the 11-byte body names 1231, so order 1125 in the
  // answer shows that the body was really read.
  CgiRequest post =
      Request("/runquery", {{"QUERY_STRING", "CustNo=1221"}, {"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "11"}});
  post.body = "CustNo=1231";
  const CgiResult at_once = RunCgi(StagedProgram("talvinor"), post);
  ASSERT_NE(at_once.output.find("<TD>1125</TD>"), std::string::npos) << at_once.output;
  post.stdin_kind = testing_support::Stdin::kLatePipe;
  const CgiResult late = RunCgi(StagedProgram("talvinor"), post);
  EXPECT_EQ(late.output, at_once.output);
  EXPECT_EQ(late.exit_code, 0);
}

// The body's length is the one the server set; a client's own header of that
// name (HTTP_CONTENT_LENGTH) counts only when the server set none.
TEST(TalvinorRequest, TheServersContentLengthWinsOverTheClientsHeader) {
  // The orders of a POST come from the customer in its body: 1231 has order
  // 1125.
  const Variables post = {{"QUERY_STRING", "CustNo=1221"}, {"REQUEST_METHOD", "POST"}};
  CgiRequest reference = Request("/runquery", post);
  reference.env.emplace_back("CONTENT_LENGTH", "11");
  reference.body = "CustNo=1231";
  const CgiResult expected = RunCgi(StagedProgram("talvinor"), reference);
  ASSERT_NE(expected.output.find("<TD>1125</TD>"), std::string::npos) << expected.output;

  struct Case {
    Variables lengths;
  };
  // The server's value must win in either order of the environment, and an unusable client value
  // must not disturb it. An empty CONTENT_LENGTH counts as not set, so the client's 11 is used.
  // Taking the 4 by mistake would read just "Cust".
  const Case cases[] = {
      {{{"CONTENT_LENGTH", "11"}, {"HTTP_CONTENT_LENGTH", "4"}}},
      {{{"HTTP_CONTENT_LENGTH", "4"}, {"CONTENT_LENGTH", "11"}}},
      {{{"CONTENT_LENGTH", "11"}, {"HTTP_CONTENT_LENGTH", "x"}}},
      {{{"HTTP_CONTENT_LENGTH", "11"}}},
      {{{"CONTENT_LENGTH", ""}, {"HTTP_CONTENT_LENGTH", "11"}}},
  };
  for (const Case& c : cases) {
    CgiRequest request = Request("/runquery", post);
    std::string shown;
    for (const auto& variable : c.lengths) {
      // Appended one by one, not passed through Request, so that the variables keep the order
      // given in the case.
      request.env.push_back(variable);
      shown += variable.first + "=" + variable.second + " ";
    }
    request.body = reference.body;
    const CgiResult result = RunCgi(StagedProgram("talvinor"), request);
    EXPECT_EQ(result.output, expected.output) << shown;
    // The byte count is checked as well as the page, which pins down the length the program
    // actually used.
    EXPECT_EQ(result.stdin_consumed, 11) << shown;
  }
}
