/*
 * Exercises the CGI request reader and response writer inside the test process, with lists of
 * name=value texts in place of a server's environment and memory files in place of standard input
 * and output. A request goes through Read into ReadCGIRequestFrom, which fills global variables
 * that the tests then compare. The response goes the other way: a test sets the RESPONSE_ globals,
 * and the header block is formatted or written from them. As these globals outlive each test, the
 * response tests end by putting the defaults back.
 */
#include "wynCGI.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace pindrel {
namespace {

// Standard input for ReadCGIRequestFrom: a memory file holding the body.
class Input {
 public:
  // Writing leaves the file offset at the end of the body, so it is moved back to 0 afterwards; a
  // reader would otherwise meet the end of input at once.
  explicit Input(const std::string& body) : fd_(::memfd_create("body", MFD_CLOEXEC)) {
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::write(fd_, body.data(), body.size()), static_cast<ssize_t>(body.size()));
    ::lseek(fd_, 0, SEEK_SET);
  }
  ~Input() { ::close(fd_); }
  // The object owns its descriptor, and a copy would close it a second time.
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  int fd() const { return fd_; }
  // The offset starts at 0 and moves with each read or write on the descriptor, so it counts the
  // bytes read from an input or, in the response tests, the bytes written to an output.
  long consumed() const { return static_cast<long>(::lseek(fd_, 0, SEEK_CUR)); }

 private:
  int fd_;
};

// Reads a request whose environment is the given name=value texts.
void Read(const std::vector<std::string>& environment, int input_fd) {
  // The array holds pointers into the caller's strings, which must stay unchanged until the call
  // returns. The null pointer added at the end marks the end of the list, as in the environment of
  // a process.
  std::vector<const char*> envp;
  for (const std::string& entry : environment) envp.push_back(entry.c_str());
  envp.push_back(nullptr);
  ReadCGIRequestFrom(envp.data(), input_fd);
}

TEST(GetCGIVariable, FindsTheFirstEntryIgnoringCaseAndFallsBackToHttpPrefix) {
  struct Case {
    std::vector<std::string> environment;
    const char* name;
    std::string value;
  };
  // The prefix is put before the whole name asked for, even one that already begins with HTTP_: an
  // empty HTTP_ACCEPT falls back to HTTP_HTTP_ACCEPT. Only the first "=" divides name from value,
  // so "QUERY_STRING=a=1=2&b==" keeps all the later ones.
  const Case cases[] = {
      {{"PATH_INFO=/a"}, "PATH_INFO", "/a"},
      {{"path_info=/lower"}, "PATH_INFO", "/lower"},
      {{"Path_Info=/mixed"}, "path_info", "/mixed"},
      {{"SERVER_ADMIN=first", "server_admin=second"}, "SERVER_ADMIN", "first"},
      {{"server_admin=first", "SERVER_ADMIN=second"}, "SERVER_ADMIN", "first"},
      {{"QUERY_STRING=a=1=2&b=="}, "QUERY_STRING", "a=1=2&b=="},
      {{"HTTP_PATH_INFO=/fallback"}, "PATH_INFO", "/fallback"},
      {{"PATH_INFO=", "HTTP_PATH_INFO=/fallback"}, "PATH_INFO", "/fallback"},
      {{"PATH_INFO=/own", "HTTP_PATH_INFO=/fallback"}, "PATH_INFO", "/own"},
      {{"HTTP_ACCEPT=", "HTTP_HTTP_ACCEPT=*/*"}, "HTTP_ACCEPT", "*/*"},
      {{"PATH_INFO="}, "PATH_INFO", ""},
      // An entry without "=" has no name; a name must match whole.
      {{"PATH_INFO", "PATH_INFO_X=/x", "PATH_INF=/y"}, "PATH_INFO", ""},
      {{"=/nameless"}, "", "/nameless"},
      {{"A=1"}, "B", ""},
      {{}, "PATH_INFO", ""},
  };
  for (const Case& c : cases) {
    CGIEnvironment = c.environment;
    EXPECT_EQ(GetCGIVariable(c.name), c.value) << c.name << " in " << testing::PrintToString(c.environment);
  }
  // An absent list is a different state from an empty one, and the lookup must give an empty text
  // for it too.
  CGIEnvironment.reset();
  EXPECT_EQ(GetCGIVariable("PATH_INFO"), "") << "without an environment list";
}

TEST(ConvertContentLength, ReadsDecimalAndHexadecimalFormsAndGivesZeroForTheRest) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Leading spaces are skipped, but a tab or anything after the digits gives 0. Decimal numbers
  // must fit 32 signed bits, while hexadecimal ones fill the 32-bit pattern: $80000000 becomes
  // -2147483648 and $FFFFFFFF becomes -1. Leading zeros do not count towards the width, so
  // $00000000FF is 255, but $100000000 needs 33 bits and gives 0. A sign before a hexadecimal form
  // is refused.
  const Case cases[] = {
      {"12", 12},
      {"   12", 12},
      {"12 ", 0},
      {"+12", 12},
      {"007", 7},
      {"-5", -5},
      {"0", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"0x1A", 26},
      {"0X1a", 26},
      {"$1a", 26},
      {"x1A", 26},
      {"X1a", 26},
      {"  $10", 16},
      {"$7FFFFFFF", 2147483647},
      {"$80000000", -2147483647 - 1},
      {"$FFFFFFFF", -1},
      {"$00000000FF", 255},
      {"$100000000", 0},
      {"-$1A", 0},
      {"+0x1A", 0},
      {"$", 0},
      {"0x", 0},
      {"$G", 0},
      {"0x1A ", 0},
      {"abc", 0},
      {"12abc", 0},
      {"1 2", 0},
      {"12.0", 0},
      {"+", 0},
      {"-", 0},
      {"\t12", 0},
      {"", 0},
      {"    ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertContentLength(c.text), c.value) << '"' << c.text << '"';
  // The explicit length of 3 keeps the NUL in the view; built from the bare literal it would end
  // after "12" and give 12.
  EXPECT_EQ(ConvertContentLength(std::string_view("12\0", 3)), 0) << "a NUL after the digits";
}

// A request variable and the name it is filled from, which is the
// variable's own name: the pair is made from the identifier, so a name and
// a variable that do not belong together cannot be written here.
struct Variable {
  const char* name;
  // Points at the global itself, so the same table shows the new value after each read.
  const std::string* value;
};
// The # operator turns the identifier into its text, so a misspelt variable does not compile.
#define NAMED_VARIABLE(variable) \
  Variable { #variable, &variable }

TEST(ReadCGIRequestFrom, FillsEveryRequestVariableFromItsOwnName) {
  // The meta-variables a web server sets for a CGI/1.1 script, in the order
  // of that interface's list (server, request, client, then the request's
  // header lines), and the three of the system that the program reads.
  const Variable variables[] = {
      NAMED_VARIABLE(SERVER_SOFTWARE), NAMED_VARIABLE(SERVER_NAME),     NAMED_VARIABLE(GATEWAY_INTERFACE),
      NAMED_VARIABLE(SERVER_PROTOCOL), NAMED_VARIABLE(SERVER_PORT),     NAMED_VARIABLE(REQUEST_METHOD),
      NAMED_VARIABLE(PATH_INFO),       NAMED_VARIABLE(PATH_TRANSLATED), NAMED_VARIABLE(SCRIPT_NAME),
      NAMED_VARIABLE(QUERY_STRING),    NAMED_VARIABLE(REMOTE_HOST),     NAMED_VARIABLE(REMOTE_ADDR),
      NAMED_VARIABLE(AUTH_TYPE),       NAMED_VARIABLE(REMOTE_USER),     NAMED_VARIABLE(REMOTE_IDENT),
      NAMED_VARIABLE(CONTENT_TYPE),    NAMED_VARIABLE(SERVER_ADMIN),    NAMED_VARIABLE(HTTP_ACCEPT),
      NAMED_VARIABLE(HTTP_USER_AGENT), NAMED_VARIABLE(HTTP_REFERER),    NAMED_VARIABLE(HTTP_COOKIE),
      NAMED_VARIABLE(SYSTEMROOT),      NAMED_VARIABLE(WINDIR),          NAMED_VARIABLE(COMSPEC),
  };
  std::vector<std::string> environment;
  // Each value contains its own name, so two variables filled from each other's entries would
  // show.
  for (const Variable& v : variables) environment.push_back(std::string(v.name) + "=value of " + v.name);
  // Kept out of the table because CONTENT_LENGTH is a number and not a string. The method here is
  // "value of REQUEST_METHOD", which is not POST, so the length of 12 causes no read.
  environment.push_back("CONTENT_LENGTH=12");
  Input input("");
  Read(environment, input.fd());
  for (const Variable& v : variables) EXPECT_EQ(*v.value, std::string("value of ") + v.name) << v.name;
  EXPECT_EQ(CONTENT_LENGTH, 12);
  ASSERT_TRUE(CGIEnvironment.has_value());
  EXPECT_EQ(*CGIEnvironment, environment) << "the list keeps every entry in order";

  // A second read over the filled globals must empty them all; a value left from the first request
  // would show here.
  Read({}, input.fd());
  for (const Variable& v : variables) EXPECT_EQ(*v.value, "") << v.name << " in an empty environment";
  EXPECT_EQ(CONTENT_LENGTH, 0);
  EXPECT_EQ(POST_DATA, "");
}

TEST(ReadCGIRequestFrom, ReadsExactlyTheContentLengthOfAPostBody) {
  const std::string big(200000, 'b');  // more than one read block
  struct Case {
    const char* method;
    const char* content_length;
    std::string body;
    std::string post_data;
    long consumed;
  };
  // Byte 0x1A fills what is missing: length 5 with "ab" gives two bytes and three of padding, with
  // 2 consumed. The same byte inside the input is data and does not end it. $FFFFFFFF converts to
  // -1, so like the other lengths not above zero it reads nothing.
  const Case cases[] = {
      {"POST", "5", "hello", "hello", 5},
      {"post", "5", "hello", "hello", 5},
      {"PoSt", "3", "hello", "hel", 3},
      {"POST", "5", "ab", "ab\x1a\x1a\x1a", 2},
      {"POST", "5", "", "\x1a\x1a\x1a\x1a\x1a", 0},
      {"POST", "6", "a\r\nb\nc", "a\r\nb\nc", 6},
      {"POST", "6",
       "a\x1a"
       "bcde",
       "a\x1a"
       "bcde",
       6},
      {"POST", "4", "\x1a\x1a\x1a", "\x1a\x1a\x1a\x1a", 3},
      {"POST", "4", std::string("\0\xff\0\x80", 4), std::string("\0\xff\0\x80", 4), 4},
      {"POST", "0x10", "0123456789abcdefXYZ", "0123456789abcdef", 16},
      {"POST", "200000", big, big, 200000},
      {"POST", "200001", big, big + "\x1a", 200000},
      {"POST ", "5", "hello", "", 0},
      {"POS", "5", "hello", "", 0},
      {"GET", "10", "0123456789", "", 0},
      {"", "5", "hello", "", 0},
      {"POST", "-5", "hello", "", 0},
      {"POST", "0", "hello", "", 0},
      {"POST", "5 ", "hello", "", 0},
      {"POST", "$FFFFFFFF", "hello", "", 0},
  };
  for (const Case& c : cases) {
    // A new file for each case starts at offset 0, so the count of consumed bytes belongs to this
    // case alone.
    Input input(c.body);
    Read({std::string("REQUEST_METHOD=") + c.method, std::string("CONTENT_LENGTH=") + c.content_length}, input.fd());
    const std::string where = std::string(c.method) + " with length \"" + c.content_length + "\"";
    EXPECT_EQ(POST_DATA, c.post_data) << where;
    EXPECT_EQ(input.consumed(), c.consumed) << where;
  }
}

TEST(ReadCGIRequestFrom, PadsAShortBodyOnlyAfterReadingWhatArrived) {
  // A length far above what arrives: the body grows with the input and is
  // padded once, at the end of input.
  Input input("xyz");
  // $800000 is 8388608, the 8 MB that the body must reach from three bytes of input.
  Read({"REQUEST_METHOD=POST", "CONTENT_LENGTH=$800000"}, input.fd());
  ASSERT_EQ(POST_DATA.size(), 0x800000u);
  EXPECT_EQ(POST_DATA.substr(0, 3), "xyz");
  // No position from 3 on holds a byte other than the padding, so the rest of the body is padding
  // to its end.
  EXPECT_EQ(POST_DATA.find_first_not_of('\x1a', 3), std::string::npos);
}

TEST(ReadCGIRequestFrom, ReadsTheContentLengthThroughItsLookup) {
  struct Case {
    std::vector<std::string> environment;
    std::int32_t content_length;
  };
  // The length follows the same lookup as the text variables: any case, then the HTTP_ name when
  // the own one is missing or empty. In the last case the own value is not empty, so its "x" is
  // converted and gives 0.
  const Case cases[] = {
      {{"content_length=7"}, 7},
      {{"HTTP_CONTENT_LENGTH=8"}, 8},
      {{"CONTENT_LENGTH=", "HTTP_CONTENT_LENGTH=9"}, 9},
      {{"CONTENT_LENGTH=x"}, 0},
  };
  for (const Case& c : cases) {
    Input input("");
    Read(c.environment, input.fd());
    EXPECT_EQ(CONTENT_LENGTH, c.content_length) << testing::PrintToString(c.environment);
  }
}

TEST(ReadCGIRequestFrom, ThrowsOnAReadErrorButNotAtTheEndOfInput) {
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  try {
    Read({"REQUEST_METHOD=POST", "CONTENT_LENGTH=4"}, directory);
    // Reached only when no exception came; without it the test would pass although the error was
    // lost.
    ADD_FAILURE() << "reading a directory must fail";
  } catch (const ECGIReadError& failure) {
    EXPECT_EQ(failure.Error(), EISDIR);
  }
  EXPECT_NO_THROW(Read({"REQUEST_METHOD=GET", "CONTENT_LENGTH=4"}, directory)) << "a GET does not read";
  ::close(directory);

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[1]);
  // With the writing end closed and nothing in the pipe, read returns 0, which is the end of input
  // and not an error, so both bytes are padding.
  EXPECT_NO_THROW(Read({"REQUEST_METHOD=POST", "CONTENT_LENGTH=2"}, pipe_ends[0]));
  EXPECT_EQ(POST_DATA, "\x1a\x1a") << "a closed pipe is the end of input";
  ::close(pipe_ends[0]);
}

// The response variables at their initial values.
void ResetResponse() {
  RESPONSE_STATUS = 200;
  RESPONSE_REASON = "";
  RESPONSE_CONTENT_TYPE = "text/html";
  RESPONSE_BODY = "";
}

TEST(FormatCGIHeaderBlock, BuildsTheFixedLinesAroundStatusAndContentType) {
  const std::string tail = "Pragma: no-cache\r\nCache-Control: no-cache\r\nContent:\r\n\r\n";
  struct Case {
    std::int32_t status;
    const char* reason;
    const char* content_type;
    std::string block;
  };
  // Status and reason count only together: the status must be above zero and the reason not empty,
  // or the line falls back to "200 OK", as 404 without a reason does. The "%s" texts must come out
  // unchanged, so neither value may be used as a format string.
  const Case cases[] = {
      {200, "", "text/html", "Status: 200 OK\r\nContent-Type: text/html\r\n" + tail},
      {404, "Not Found", "text/html", "Status: 404 Not Found\r\nContent-Type: text/html\r\n" + tail},
      {404, "", "text/html", "Status: 200 OK\r\nContent-Type: text/html\r\n" + tail},
      {0, "Nothing", "text/html", "Status: 200 OK\r\nContent-Type: text/html\r\n" + tail},
      {-3, "Negative", "text/html", "Status: 200 OK\r\nContent-Type: text/html\r\n" + tail},
      {200, "", "", "Status: 200 OK\r\n" + tail},
      {2147483647, "Big %s", "a %s b", "Status: 2147483647 Big %s\r\nContent-Type: a %s b\r\n" + tail},
  };
  for (const Case& c : cases) {
    RESPONSE_STATUS = c.status;
    RESPONSE_REASON = c.reason;
    RESPONSE_CONTENT_TYPE = c.content_type;
    EXPECT_EQ(FormatCGIHeaderBlock(), c.block) << c.status << " \"" << c.reason << "\" \"" << c.content_type << '"';
  }
  ResetResponse();
  // 16 + 25 bytes for the first two lines and 55 for the fixed tail make 96, the size that the
  // whole-program test expects as well.
  EXPECT_EQ(FormatCGIHeaderBlock().size(), 96u) << "the default block";
}

TEST(WriteCGIResponseTo, ReleasesTheEnvironmentAndWritesHeaderThenBody) {
  struct Case {
    std::string body;
  };
  // The second-last body has a NUL inside and needs its explicit length of 12. The last, of 300000
  // bytes, must arrive whole even if the system takes it in several writes.
  const Case cases[] = {{""}, {"<p>page</p>"}, {std::string("no\0line\r\nend", 12)}, {std::string(300000, 'p')}};
  for (const Case& c : cases) {
    ResetResponse();
    RESPONSE_BODY = c.body;
    // Gives the writer a list to release; without it the check below would hold even if the writer
    // never touched it.
    CGIEnvironment = std::vector<std::string>{"A=1"};
    Input output("");
    WriteCGIResponseTo(output.fd());
    EXPECT_FALSE(CGIEnvironment.has_value());
    std::string written(static_cast<std::size_t>(output.consumed()), '\0');
    // pread reads from position 0 without moving the offset that consumed() reports.
    ASSERT_EQ(::pread(output.fd(), written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
    EXPECT_EQ(written, FormatCGIHeaderBlock() + c.body) << "body of " << c.body.size() << " bytes";
  }
  ResetResponse();
}

TEST(WriteCGIResponseTo, DropsAFailingOutput) {
  int pipe_ends[2];
  // Closing the reading end makes each write to the other end fail with EPIPE. The test has no
  // expectation after this; it passes when both calls return without an exception or a signal.
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  RESPONSE_BODY = "lost";
  WriteCGIResponseTo(pipe_ends[1]);  // EPIPE, and SIGPIPE must not end the test
  WriteCGIResponseTo(-1);            // EBADF
  ::close(pipe_ends[1]);
  ResetResponse();
}

}  // namespace
}  // namespace pindrel
