// The CGI request: variable lookup, the body, and the field lists.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "support/memory_channels.h"
#include "web/cgi_request.h"

namespace talvinor {
namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

// An input that fails on every read, as a directory on standard input does.
class FailingInput final : public TInputChannel {
 public:
  std::size_t Read(void*, std::size_t) override { throw EReadError("Stream read error"); }
};

// An input whose reads give the scripted pieces in turn (each at most as much
// as asked for); an empty piece is one read that gives nothing.
class ScriptedInput final : public TInputChannel {
 public:
  explicit ScriptedInput(std::vector<std::string> reads) : reads_(std::move(reads)) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    // Past the last piece each further read gives 0, which readers take as the end of input.
    if (next_ == reads_.size()) return 0;
    std::string& piece = reads_[next_];
    // Copies at most count bytes; what does not fit stays at the front of the piece for the next
    // read.
    const std::size_t n = piece.copy(static_cast<char*>(buffer), count);
    piece.erase(0, n);
    // A piece that is used up makes way at once, so no extra read of 0 bytes follows it. A piece
    // that was empty from the start copies nothing and lands here too, which makes it exactly one
    // read of 0 bytes.
    if (piece.empty()) ++next_;
    return n;
  }

 private:
  std::vector<std::string> reads_;
  std::size_t next_ = 0;
};

// The name is tried as asked; when that gives an empty value, HTTP_ is taken off a name that has
// it and put before one that lacks it. So HTTP_X falls back to X and finds nothing in a list that
// holds just HTTP_HTTP_X. Names are compared with case, unlike the method names and the query
// fields.
TEST(TCGIRequest, LooksUpEachVariableThenItsNameWithOrWithoutHTTP_) {
  struct Case {
    Variables variables;
    std::string asked;
    std::string value;
  };
  const Case cases[] = {
      {{{"SCRIPT_NAME", "/cgi-bin/t"}}, "SCRIPT_NAME", "/cgi-bin/t"},
      {{{"HTTP_SCRIPT_NAME", "/alt"}}, "SCRIPT_NAME", "/alt"},
      {{{"SCRIPT_NAME", ""}, {"HTTP_SCRIPT_NAME", "/alt"}}, "SCRIPT_NAME", "/alt"},
      {{{"SCRIPT_NAME", "/a"}, {"HTTP_SCRIPT_NAME", "/b"}}, "SCRIPT_NAME", "/a"},
      {{{"HTTP_COOKIE", "a=1"}}, "HTTP_COOKIE", "a=1"},
      {{{"COOKIE", "b=2"}}, "HTTP_COOKIE", "b=2"},
      {{{"HTTP_COOKIE", ""}, {"COOKIE", "b=2"}}, "HTTP_COOKIE", "b=2"},
      {{{"CONTENT_LENGTH", "12"}}, "HTTP_CONTENT_LENGTH", "12"},
      {{{"HTTP_CONTENT_LENGTH", "3"}, {"CONTENT_LENGTH", "12"}}, "HTTP_CONTENT_LENGTH", "3"},
      {{{"HTTP_HTTP_X", "deep"}}, "HTTP_X", ""},
      {{{"script_name", "/lower"}}, "SCRIPT_NAME", ""},
      {{}, "PATH_INFO", ""},
  };
  for (const Case& c : cases) {
    const TEnvironmentList environment(c.variables);
    TBytesInput input("");
    const TCGIRequest request(environment, input);
    EXPECT_EQ(request.GetFieldByName(c.asked), c.value) << c.asked;
  }
}

TEST(TCGIRequest, ReadsVariablesAnewEachTimeTheyAreAskedFor) {
  TEnvironmentList environment({{"PATH_INFO", "/one"}, {"REQUEST_METHOD", "GET"}});
  TBytesInput input("");
  const TCGIRequest request(environment, input);
  EXPECT_EQ(request.PathInfo(), "/one");
  EXPECT_EQ(request.MethodType(), mtGet);
  // The request already exists here, so these changes show up below only because it refers to the
  // environment instead of copying it. The environment therefore has to outlive the request.
  environment.Set("PATH_INFO", "/two");
  environment.Set("REQUEST_METHOD", "POST");
  EXPECT_EQ(request.PathInfo(), "/two");
  EXPECT_EQ(request.MethodType(), mtPost);
}

TEST(TCGIRequest, TellsTheMethodTypeWithCaseIgnored) {
  struct Case {
    std::string method;
    TMethodType type;
  };
  // A method that is none of the four known names gives mtAny, and so does "GET " because the
  // trailing blank is not trimmed.
  const Case cases[] = {{"GET", mtGet},   {"get", mtGet},    {"PUT", mtPut}, {"Post", mtPost},
                        {"HEAD", mtHead}, {"DELETE", mtAny}, {"", mtAny},    {"GET ", mtAny}};
  for (const Case& c : cases) {
    const TEnvironmentList environment({{"REQUEST_METHOD", c.method}});
    TBytesInput input("");
    EXPECT_EQ(TCGIRequest(environment, input).MethodType(), c.type) << c.method;
  }
}

TEST(TCGIRequest, ReadsTheAnnouncedBodyAtCreation) {
  struct Case {
    std::string content_length;  // "-" for none
    std::string input;
    std::size_t piece_size;
    std::string content;
    std::size_t consumed;
  };
  // The length counts when it parses to a positive number: a leading blank or $ is accepted, while
  // a trailing blank makes "5 " no number and so no body. It is an upper limit, not a promise: "5"
  // takes five of the eight bytes and leaves the rest unread, while 2147483647 settles for the
  // four bytes that are there.
  const Case cases[] = {
      {"-", "ignored", 0, "", 0},           {"", "ignored", 0, "", 0},           {"0", "ignored", 0, "", 0},
      {"-4", "ignored", 0, "", 0},          {"abc", "ignored", 0, "", 0},        {"5 ", "ignored", 0, "", 0},
      {"5", "abcdefgh", 0, "abcde", 5},     {" 5", "abcdefgh", 0, "abcde", 5},   {"$5", "abcdefgh", 0, "abcde", 5},
      {"8", "abcdefgh", 1, "abcdefgh", 8},  {"8", "abcdefgh", 3, "abcdefgh", 8}, {"10", "short", 2, "short", 5},
      {"2147483647", "tiny", 0, "tiny", 4},
  };
  for (const Case& c : cases) {
    TEnvironmentList environment;
    // Keeps a variable that is not set apart from one that is set to an empty string, which has
    // its own row.
    if (c.content_length != "-") environment.Set("CONTENT_LENGTH", c.content_length);
    TBytesInput input(c.input, c.piece_size);
    const TCGIRequest request(environment, input);
    EXPECT_EQ(request.Content(), c.content) << c.content_length;
    EXPECT_EQ(input.Consumed(), c.consumed) << c.content_length;
  }
}

TEST(TCGIRequest, AnUnreadableInputFailsTheRequestOnlyWhenABodyIsAnnounced) {
  FailingInput input;
  const TEnvironmentList no_body({{"REQUEST_METHOD", "POST"}});
  // The constructor is what would read the body; without a length it leaves the input alone, so
  // the failing read is never reached.
  EXPECT_NO_THROW(TCGIRequest(no_body, input));
  const TEnvironmentList body({{"CONTENT_LENGTH", "4"}});
  try {
    TCGIRequest request(body, input);
    ADD_FAILURE() << "no failure";
  } catch (const EReadError& failure) {
    // Catching by hand, where EXPECT_THROW would do for the type, lets the test check that the
    // message of the input arrives unchanged.
    EXPECT_EQ(failure.Message(), "Stream read error");
  }
}

TEST(TCGIRequest, BuildsEachFieldListOnFirstUseAndKeepsIt) {
  // The repeated CustNo stays in the list twice, which gives the count of 3 below, and a lookup
  // returns the first of the two.
  TEnvironmentList environment({{"QUERY_STRING", "CustNo=5&CustNo=7&a+b=c+d"}, {"HTTP_COOKIE", "a=1; TheCookie=4"}});
  TBytesInput input("");
  TCGIRequest request(environment, input);
  EXPECT_EQ(request.QueryField("CustNo"), "5");
  EXPECT_EQ(request.QueryField("custno"), "5");
  EXPECT_EQ(request.QueryField("a b"), "c d");
  EXPECT_EQ(request.QueryField("missing"), "");
  EXPECT_EQ(request.CookieField("TheCookie"), "4");
  EXPECT_EQ(request.QueryFields().Count(), 3u);

  environment.Set("QUERY_STRING", "CustNo=9");
  // The lone % cannot be decoded, so building the cookie list again would raise an error and not
  // merely give another value. Query() below still shows the new text, since it reads the variable
  // itself and not the kept list.
  environment.Set("HTTP_COOKIE", "TheCookie=%");
  EXPECT_EQ(request.QueryField("CustNo"), "5");
  EXPECT_EQ(request.CookieField("TheCookie"), "4");
  EXPECT_EQ(request.Query(), "CustNo=9");
}

TEST(TCGIRequest, ABrokenEscapeFailsWhenTheListIsFirstAskedFor) {
  const TEnvironmentList environment({{"QUERY_STRING", "id=5%"}, {"HTTP_COOKIE", "x=%zz"}});
  TBytesInput input("");
  TCGIRequest request(environment, input);
  EXPECT_EQ(request.Query(), "id=5%");
  try {
    request.QueryField("id");
    ADD_FAILURE() << "no failure";
  } catch (const EWebModuleError& failure) {
    // Positions count from 1 in the whole undecoded string, not in the value: in id=5% the % is
    // the fifth character, and in x=%zz it is the third.
    EXPECT_EQ(failure.Message(), "Error decoding URL style (%XX) encoded string at position 5");
  }
  // The failed first use leaves no half-built list behind, so asking again fails again.
  EXPECT_THROW(request.QueryFields(), EWebModuleError);
  try {
    request.CookieField("x");
    ADD_FAILURE() << "no failure";
  } catch (const EWebModuleError& failure) {
    EXPECT_EQ(failure.Message(), "Invalid URL encoded character (%zz) at position 3");
  }
}

TEST(TCGIRequest, ContentFieldsReadTheMissingBytesOnceMore) {
  // The body comes in two bursts with an end of input between them, as from
  // a slow client over a pipe.
  const TEnvironmentList environment({{"CONTENT_LENGTH", "13"}});
  // Creation takes the 8 bytes of the first piece and stops at the empty read. The first use of
  // the content fields then asks for the missing 13 - 8 = 5 bytes, which the third piece supplies.
  // With the length reached, the last piece stays untouched.
  ScriptedInput input({"CustNo=1", "", "2&x=y", "never read"});
  TCGIRequest request(environment, input);
  EXPECT_EQ(request.Content(), "CustNo=1");
  EXPECT_EQ(request.ContentField("custno"), "12");
  EXPECT_EQ(request.ContentField("X"), "y");
  EXPECT_EQ(request.Content(), "CustNo=12&x=y");
  EXPECT_EQ(request.ContentFields().Count(), 2u);
}

TEST(TCGIRequest, ContentFieldsAreNoneWithoutAPositiveContentLength) {
  for (const std::string length : {"0", "-1", "abc"}) {
    const TEnvironmentList environment({{"CONTENT_LENGTH", length}});
    // The input does hold a well-formed field, so a count of 0 shows that the length decides, not
    // the bytes at hand.
    TBytesInput input("CustNo=5");
    TCGIRequest request(environment, input);
    EXPECT_EQ(request.ContentFields().Count(), 0u) << length;
    EXPECT_EQ(input.Consumed(), 0u) << length;
  }
}

}  // namespace
}  // namespace talvinor
