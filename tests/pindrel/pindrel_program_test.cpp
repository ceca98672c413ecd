// Runs the installed pindrel as a web server would and compares every byte of
// its answer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/address_sanitizer.h"
#include "support/run_cgi.h"

namespace {

using testing_support::CgiRequest;
using testing_support::CgiResult;
using testing_support::RunCgi;
using testing_support::StagedProgram;
using testing_support::Stdin;

// 96 bytes in all. The first 41 are the Status line (16) and the Content-Type line (25), and other
// tests cut the text at offsets 41 and 96, so a change here must move those numbers too.
const std::string kHeader =
    "Status: 200 OK\r\n"
    "Content-Type: text/html\r\n"
    "Pragma: no-cache\r\n"
    "Cache-Control: no-cache\r\n"
    "Content:\r\n"
    "\r\n";

// The whole answer for the four values as they appear in the page.
std::string Answer(const std::string& admin, const std::string& path, const std::string& server,
                   const std::string& query) {
  // The values go in as they are given. A case with markup characters must pass them already
  // escaped, or the expected page would not show what the program has to do to them.
  return kHeader + "<html><head><title>Test CGI script</title></head><body>Server Admin = " + admin +
         "<br>PATH_INFO = " + path + "<br>SERVER_NAME = " + server + "<br>QUERY_STRING = " + query +
         "<br></body></html>";
}

// A request with the given variables and body on standard input.
CgiRequest Request(std::vector<std::pair<std::string, std::string>> env, std::string body = {}) {
  // The pairs keep their order, which matters where two names differ only in case and the first
  // must win.
  CgiRequest request;
  request.env = std::move(env);
  request.body = std::move(body);
  return request;
}

// The status line and the blank line that ends the header, with no Content-Type and no page after
// it.
const std::string kFailureAnswer = "Status: 500 Internal Server Error\r\n\r\n";

TEST(PindrelProgram, AnswersAnEmptyEnvironmentWithTheDefaultHeaderAndPage) {
  const CgiResult result = RunCgi(StagedProgram("pindrel"), {});
  const std::string page =
      "<html><head><title>Test CGI script</title></head><body>Server Admin = <br>PATH_INFO = <br>"
      "SERVER_NAME = <br>QUERY_STRING = <br></body></html>";
  // The literal sizes pin the expected text itself: 16 + 25 + 18 + 25 + 10 + 2 = 96 for the header
  // lines. An accidental edit of the constant fails here and not only in the comparison with the
  // program.
  EXPECT_EQ(kHeader.size(), 96u);
  EXPECT_EQ(page.size(), 141u);
  EXPECT_EQ(result.output, kHeader + page);
  EXPECT_EQ(result.exit_code, 0);
  // Without a request method the program must leave its input alone.
  EXPECT_EQ(result.stdin_consumed, 0);
}

TEST(PindrelProgram, ShowsTheFourValuesAsTheRequestCarriesThem) {
  struct Case {
    const char* what;
    CgiRequest request;
    std::string answer;
  };
  // The escaping case carries "/&lt;" and expects "/&amp;lt;", so an ampersand is escaped even
  // where it already begins an entity. The fallback cases show that an empty value counts as a
  // missing one, and the case-insensitive lookup takes the earlier of two matching names.
  const Case cases[] = {
      {"a request as lighttpd hands it over",
       Request({{"GATEWAY_INTERFACE", "CGI/1.1"},
                {"SERVER_SOFTWARE", "lighttpd/1.4.69"},
                {"SERVER_NAME", "127.0.0.1"},
                {"SERVER_PORT", "8080"},
                {"SERVER_ADMIN", "admin@example.org"},
                {"REQUEST_METHOD", "GET"},
                {"SCRIPT_NAME", "/cgi-bin/pindrel"},
                {"PATH_INFO", "/some/path"},
                {"QUERY_STRING", "x=1"},
                {"HTTP_HOST", "127.0.0.1:8080"}}),
       Answer("admin@example.org", "/some/path", "127.0.0.1", "x=1")},
      {"escaping",
       Request({{"QUERY_STRING", "a=1&b=<x>"}, {"SERVER_ADMIN", "\"Bob\" <bob@x>"}, {"PATH_INFO", "/&lt;"}}),
       Answer("&quot;Bob&quot; &lt;bob@x&gt;", "/&amp;lt;", "", "a=1&amp;b=&lt;x&gt;")},
      {"no URL decoding", Request({{"QUERY_STRING", "q=a%20b+c&r=%3C"}}), Answer("", "", "", "q=a%20b+c&amp;r=%3C")},
      {"HTTP_ fallback", Request({{"HTTP_PATH_INFO", "/only/http"}}), Answer("", "/only/http", "", "")},
      {"empty value falls back", Request({{"SERVER_NAME", ""}, {"HTTP_SERVER_NAME", "fallback.example"}}),
       Answer("", "", "fallback.example", "")},
      {"lower-case name", Request({{"path_info", "/lower"}, {"server_name", "host"}}),
       Answer("", "/lower", "host", "")},
      {"names differing in case", Request({{"Server_Admin", "first"}, {"SERVER_ADMIN", "second"}}),
       Answer("first", "", "", "")},
      {"values with =", Request({{"QUERY_STRING", "a==b=c"}}), Answer("", "", "", "a==b=c")},
  };
  // Each case starts the program anew, so no value can carry over from the case before. The label
  // c.what tells which one failed.
  for (const Case& c : cases) {
    const CgiResult result = RunCgi(StagedProgram("pindrel"), c.request);
    EXPECT_EQ(result.output, c.answer) << c.what;
    EXPECT_EQ(result.exit_code, 0) << c.what;
  }
}

TEST(PindrelProgram, LabelsAPageOfUTF8TextAndNoOther) {
  // The default header with the character set on its Content-Type line; the
  // page's bytes are the same either way.
  const std::string labelled = "Status: 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n" + kHeader.substr(41);
  ASSERT_EQ(kHeader.substr(0, 41), "Status: 200 OK\r\nContent-Type: text/html\r\n");
  // Answer always begins with kHeader, so dropping 96 bytes leaves the bare page, which can then
  // follow either header. The server name stays empty in all these cases.
  const auto answer = [&](const std::string& header, const std::string& admin, const std::string& path,
                          const std::string& query) { return header + Answer(admin, path, "", query).substr(96); };
  // The literal is split before the "e" because a hexadecimal escape takes every hex digit that
  // follows, and "\x9Fe" would be read as one oversized character.
  const std::string utf8_path =
      "/Gr\xC3\xBC\xC3\x9F"
      "e";
  // The same word with one byte for each accented letter. 0xFC can't start a UTF-8 sequence, so
  // the page must go out unlabelled.
  const std::string latin1_path =
      "/Gr\xFC\xDF"
      "e";
  struct Case {
    const char* what;
    CgiRequest request;
    std::string answer;
  };
  // The label depends on the page as a whole: a valid UTF-8 path beside a single 0xFC in the query
  // loses it. C0 AF spells "/" in two bytes where one is enough, and ED A0 80 encodes the
  // surrogate U+D800; neither is valid UTF-8. Percent-escaped text is plain ASCII, which needs no
  // label.
  const Case cases[] = {
      {"a path in UTF-8", Request({{"PATH_INFO", utf8_path}}), answer(labelled, "", utf8_path, "")},
      {"an escaped administrator in UTF-8", Request({{"SERVER_ADMIN", "J\xC3\xB6rg <j@x>"}}),
       answer(labelled, "J\xC3\xB6rg &lt;j@x&gt;", "", "")},
      {"a path in Latin-1", Request({{"PATH_INFO", latin1_path}}), answer(kHeader, "", latin1_path, "")},
      {"UTF-8 beside Latin-1", Request({{"PATH_INFO", utf8_path}, {"QUERY_STRING", "q=\xFC"}}),
       answer(kHeader, "", utf8_path, "q=\xFC")},
      {"an overlong slash", Request({{"PATH_INFO", "/\xC0\xAF"}}), answer(kHeader, "", "/\xC0\xAF", "")},
      {"a surrogate half", Request({{"PATH_INFO", "/\xED\xA0\x80"}}), answer(kHeader, "", "/\xED\xA0\x80", "")},
      {"UTF-8 still percent-escaped", Request({{"QUERY_STRING", "q=%C3%BC"}}), answer(kHeader, "", "", "q=%C3%BC")},
  };
  for (const Case& c : cases) {
    const CgiResult result = RunCgi(StagedProgram("pindrel"), c.request);
    EXPECT_EQ(result.output, c.answer) << c.what;
    EXPECT_EQ(result.exit_code, 0) << c.what;
  }
}

TEST(PindrelProgram, ConsumesExactlyThePostBodyAndShowsTheSamePage) {
  struct Case {
    const char* method;
    const char* content_length;
    std::string body;
    // How many bytes the program took from standard input, which shows reading too much as well as
    // too little.
    long consumed;
  };
  // A length may be hexadecimal: 0x1A is 26, so 26 of the 30 bytes are taken. The method matches
  // in any case but must match whole, so "POST " reads nothing. A negative length or one with a
  // trailing blank also reads nothing.
  const Case cases[] = {
      {"POST", "11", "name=value!", 11},
      {"POST", "5", "ab", 2},  // short input: padded, no failure
      {"POST", "8",
       "a\r\nb\x1a"
       "cde",
       8},                           // CR LF and byte 26 are ordinary bytes
      {"POST", "4", "abcdefgh", 4},  // nothing past the length
      {"post", "3", "abc", 3},
      {"POST", "0x1A", std::string(30, 'z'), 26},
      {"POST", "67108864", "tiny", 4},  // a length far above the input
      {"POST ", "3", "abc", 0},
      {"GET", "10", "0123456789", 0},
      {"POST", "-5", "abcde", 0},
      {"POST", "12 ", "abcdefghijkl", 0},
  };
  for (const Case& c : cases) {
    // The query string is the same for each case and the body is never shown, so one expected page
    // serves them all.
    const CgiRequest request = Request(
        {{"REQUEST_METHOD", c.method}, {"CONTENT_LENGTH", c.content_length}, {"QUERY_STRING", "form=1"}}, c.body);
    const CgiResult result = RunCgi(StagedProgram("pindrel"), request);
    const std::string where = std::string(c.method) + " with length \"" + c.content_length + "\"";
    EXPECT_EQ(result.output, Answer("", "", "", "form=1")) << where;
    EXPECT_EQ(result.stdin_consumed, c.consumed) << where;
    EXPECT_EQ(result.exit_code, 0) << where;
  }
}

TEST(PindrelProgram, AnswersAReadErrorWithTheFailureStatusOnly) {
  CgiRequest request = Request({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "10"}, {"QUERY_STRING", "x"}});
  // A directory can be opened but not read: read fails with EISDIR, whose message ends the
  // expected log line.
  request.stdin_kind = Stdin::kDirectory;
  const CgiResult result = RunCgi(StagedProgram("pindrel"), request);
  // The output is compared whole, so the body must be read before any of the normal header goes
  // out. Otherwise a 200 status would stand before the failure.
  EXPECT_EQ(result.output, kFailureAnswer);
  EXPECT_EQ(result.exit_code, 0);
  // The server's error log hears why, on one line.
  EXPECT_EQ(result.errors,
            "pindrel: failure answer 500 for path info \"\": the request body cannot be read: Is a directory\n");

  // Entry 0 is REQUEST_METHOD, by the order in which the request was built above. The directory
  // stays as standard input, so an attempt to read it would show as a failure.
  request.env[0].second = "GET";
  const CgiResult got = RunCgi(StagedProgram("pindrel"), request);
  EXPECT_EQ(got.output, Answer("", "", "", "x")) << "a GET never reads the input";
  EXPECT_EQ(got.errors, "") << "an answered request writes no line";
}

TEST(PindrelProgram, LogsAClientsPathInfoEscapedOnTheFailuresOneLine) {
  // The CR LF would start a second log line that looks like the program's own if it were written
  // raw. The 300 letters make the value long enough to be cut.
  CgiRequest request = Request({{"REQUEST_METHOD", "POST"},
                                {"CONTENT_LENGTH", "10"},
                                {"PATH_INFO", "/a\r\npindrel: forged\x1b\\" + std::string(300, 'p')}});
  request.stdin_kind = Stdin::kDirectory;
  const CgiResult result = RunCgi(StagedProgram("pindrel"), request);
  EXPECT_EQ(result.output, kFailureAnswer);
  // The cut counts bytes of the value before escaping: "/a", CR, LF, "pindrel: forged", byte 0x1B
  // and the backslash make 21, so 256 - 21 = 235 letters remain before the dots. The backslash is
  // doubled so that it can't be taken for the start of an escape.
  EXPECT_EQ(result.errors, "pindrel: failure answer 500 for path info \"/a\\x0D\\x0Apindrel: forged\\x1B\\\\" +
                               std::string(256 - 21, 'p') + "...\": the request body cannot be read: Is a directory\n");
}

TEST(PindrelProgram, SurvivesAClosedStandardOutput) {
  for (const bool post : {false, true}) {
    CgiRequest request = Request({{"REQUEST_METHOD", post ? "POST" : "GET"}, {"CONTENT_LENGTH", "3"}}, "abc");
    request.close_stdout = true;
    const CgiResult result = RunCgi(StagedProgram("pindrel"), request);
    // Zero means that no signal ended the program; a write to a closed output must not kill it.
    EXPECT_EQ(result.signal, 0) << (post ? "POST" : "GET");
    EXPECT_EQ(result.exit_code, 0) << (post ? "POST" : "GET");
  }
  // The failure answer meets a closed output too.
  CgiRequest failing = Request({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "3"}});
  failing.stdin_kind = Stdin::kDirectory;
  failing.close_stdout = true;
  const CgiResult result = RunCgi(StagedProgram("pindrel"), failing);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_code, 0);
}

TEST(PindrelProgram, AnswersABodyLargerThanMemoryWithTheFailureStatus) {
#if defined(TEST_ADDRESS_SANITIZER)
  // The sanitizer reserves a very large range of addresses for its shadow memory, far beyond the
  // limit set below.
  GTEST_SKIP() << "the sanitizer runtime cannot run under an address-space limit";
#else
  // The program runs under a 64 MB address-space limit, so padding a short
  // input up to 2 GB cannot get its memory.
  const std::string wrapper = std::string(TEST_BINARY_DIR) + "/pindrel_limited.sh";
  {
    // The inner block closes the stream, so the script is completely on disk before it is run.
    std::ofstream script(wrapper, std::ios::trunc);
    // The shell counts the limit in units of 1024 bytes, so 65536 is 64 MB. With exec the program
    // takes the shell's place and keeps the limit, and the exit code seen by the test is the
    // program's own.
    script << "#!/bin/sh\nulimit -v 65536\nexec '" << StagedProgram("pindrel") << "'\n";
  }
  ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
  struct Case {
    const char* content_length;
    std::string answer;
  };
  // 2147483647 is the largest signed 32-bit number, so it passes as a length and fails only when
  // the memory is asked for.
  const Case cases[] = {
      {"2147483647", kFailureAnswer}, {"1000", Answer("", "", "", "")},  // the limit leaves room for an ordinary body
  };
  for (const Case& c : cases) {
    const CgiResult result =
        RunCgi(wrapper, Request({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", c.content_length}}, "short"));
    EXPECT_EQ(result.output, c.answer) << c.content_length;
    EXPECT_EQ(result.exit_code, 0) << c.content_length;
    // Both cases take the five bytes of "short": what has arrived is read before the padding is
    // tried.
    EXPECT_EQ(result.stdin_consumed, 5) << c.content_length;
    EXPECT_EQ(result.errors,
              c.answer == kFailureAnswer ? "pindrel: failure answer 500 for path info \"\": out of memory\n" : "")
        << c.content_length;
  }
#endif
}

}  // namespace
