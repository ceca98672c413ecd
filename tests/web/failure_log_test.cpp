// The lines the failure answers write to the server's error log: one line
// each, whatever the request's bytes, bounded, and only where a log is given.
#include "web/failure_log.h"

#include <gtest/gtest.h>

#include <string>

#include "base/exceptions.h"
#include "support/memory_channels.h"
#include "support/memory_exchange.h"
#include "web/action_item.h"
#include "web/web_application.h"
#include "web/web_dispatcher.h"

namespace talvinor {
namespace {

TEST(LogText, EscapesWhatCouldBreakOrForgeALine) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"/customerlist", "/customerlist"},
      {"", ""},
      // The messages' own line breaks, between a description and its context lines.
      {"unable to open\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB",
       "unable to open | Alias: DBDEMOS | Table: CUSTOMER.DB"},
      // A bare LF or CR from a client must not begin a line of its own.
      {"/x\nfake: line", "/x\\x0Afake: line"},
      {"/x\rfake", "/x\\x0Dfake"},
      {"\r", "\\x0D"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31m\x7f", "\\x1B[31m\\x7F"},
      // A backslash is doubled, so that an escape in the log is always ours.
      {"\\x0A", "\\\\x0A"},
      // Other bytes, UTF-8 and quotes among them, stay as they are.
      {"/caf\xc3\xa9 \"q\"", "/caf\xc3\xa9 \"q\""},
  };
  for (const Case& c : cases) EXPECT_EQ(LogText(c.bytes, 1000), c.text) << c.bytes;
}

TEST(LogText, CutsAtTheLimitWithoutSplittingAnEscape) {
  struct Case {
    std::string bytes;
    std::size_t limit;
    std::string text;
  };
  const Case cases[] = {
      {"abcdefgh", 8, "abcdefgh"},   // fits exactly
      {"abcdefghi", 8, "abcde..."},  // one over
      {"abcde\n", 8, "abcde..."},    // the escape would not fit: left out whole
      {"ab\ncde", 8, "ab..."},       // cut before the escape
      {"ab\ncd", 8, "ab\\x0Acd"},    // the escape fits with the rest
      {"\n\n\n", 8, "\\x0A..."},     // whole escapes only
  };
  for (const Case& c : cases) {
    const std::string text = LogText(c.bytes, c.limit);
    EXPECT_EQ(text, c.text) << c.bytes;
    EXPECT_LE(text.size(), c.limit) << c.bytes;
  }
}

TEST(FailureLogLine, NamesTheAnswerThePathInfoAndTheMessageOnOneBoundedLine) {
  InstallFailureLog("talvinor", nullptr);
  EXPECT_EQ(FailureLogLine("dispatch failure page", "/customerlist", "unable to open\r\nAlias: DBDEMOS", ""),
            "talvinor: dispatch failure page for path info \"/customerlist\": unable to open | Alias: DBDEMOS");
  EXPECT_EQ(FailureLogLine("process failure answer (EReadError)", "", "Stream read error", "more"),
            "talvinor: process failure answer (EReadError) for path info \"\": Stream read error; more");

  const std::string huge(100000, '\n');
  const std::string line = FailureLogLine("dispatch failure page", huge, huge, huge);
  EXPECT_LE(line.size(), kLogLineLimit);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line.find('\r'), std::string::npos);
}

// A module whose every request fails with an engine failure.
class FailingModule final : public TWebModule {
 public:
  FailingModule() {
    TWebActionItem& item = Actions().Add();
    item.SetDefault(true);
    item.OnAction = [](TWebActionItem&, TWebRequest&, TWebResponse&, bool&) {
      throw EDBEngineError("unable to open database file\r\nAlias: DBDEMOS");
    };
  }
};

std::string Detail(const std::exception& failure) { return std::string("detail of ") + failure.what(); }

TEST(FailureLog, TheDispatchFailurePageWritesOneLineWithTheProgramsDetail) {
  InstallFailureLog("talvinor", Detail);
  FailingModule module;
  TMemoryExchange exchange({{"SERVER_PROTOCOL", "HTTP/1.1"}, {"PATH_INFO", "/a\r\nb"}});
  EXPECT_TRUE(module.DispatchAction(exchange.request, exchange.response));
  EXPECT_EQ(exchange.error_log.Bytes(),
            "talvinor: dispatch failure page for path info \"/a | b\": unable to open database file | Alias: DBDEMOS; "
            "detail of unable to open database file | Alias: DBDEMOS\n");
  // The page is the failure page as ever, the path info HTML-escaped and unchanged.
  EXPECT_NE(exchange.output.Bytes().find("<i>/a\r\nb</i>"), std::string::npos);
  InstallFailureLog("talvinor", nullptr);
}

TEST(FailureLog, TheProcessFailureAnswerWritesOneLineAndARequestWithoutALogNone) {
  InstallFailureLog("talvinor", nullptr);
  class FailingInput final : public TInputChannel {
   public:
    std::size_t Read(void*, std::size_t) override { throw EReadError("Stream read error"); }
  };
  TCGIApplication application;
  application.RegisterWebModuleClass<FailingModule>();
  const TEnvironmentList environment({{"CONTENT_LENGTH", "3"}, {"PATH_INFO", "/biolife"}});
  FailingInput input;
  TBytesOutput output;
  TBytesOutput log;
  application.Run(environment, input, output, &log);
  EXPECT_EQ(log.Bytes(),
            "talvinor: process failure answer (EReadError) for path info \"/biolife\": Stream read error\n");

  // A request that is answered writes nothing; so does one made without a log.
  TMemoryExchange answered({{"SERVER_PROTOCOL", "HTTP/1.1"}});
  TWebModule empty;
  EXPECT_FALSE(empty.DispatchAction(answered.request, answered.response));
  EXPECT_EQ(answered.error_log.Bytes(), "");
  TBytesInput no_body("");
  TBytesOutput quiet_output;
  application.Run(TEnvironmentList({}), no_body, quiet_output);
  EXPECT_NE(quiet_output.Bytes().find("Internal Application Error"), std::string::npos);
}

}  // namespace
}  // namespace talvinor
