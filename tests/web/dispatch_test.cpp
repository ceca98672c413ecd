// The action table, the dispatcher, the application object and the two
// failure answers.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "support/memory_channels.h"
#include "support/memory_exchange.h"
#include "web/action_item.h"
#include "web/content_producer.h"
#include "web/failure_answers.h"
#include "web/web_application.h"
#include "web/web_dispatcher.h"

namespace talvinor {
namespace {

// These tests follow a request from the action table to the bytes of its answer. The dispatcher
// walks the items in order, running the producer and handler of those that match, until one leaves
// the request handled, and otherwise turns to the default item. An exception thrown by an action
// becomes a page with status 500, while one thrown outside the dispatch gets the plainer process
// failure answer. The application makes its module on the first request that needs it and keeps it
// for later ones. Producers with a fixed page show which item answered.
class FixedProducer final : public TCustomContentProducer {
 public:
  explicit FixedProducer(std::string page) : page_(std::move(page)) {}
  std::string Content() override { return page_; }

 private:
  std::string page_;
};

// A request with the given path and method, its response, and the module.
struct Dispatch : TMemoryExchange {
  explicit Dispatch(const std::string& path, const std::string& method = "GET")
      : TMemoryExchange({{"SERVER_PROTOCOL", "HTTP/1.1"}, {"PATH_INFO", path}, {"REQUEST_METHOD", method}}) {}
  // Dispatches and sends when handled and not yet sent, as the application
  // does; returns whether the request was handled.
  bool Run() {
    const bool handled = module.DispatchAction(request, response);
    // An action may already have sent its answer, as a redirect does, and a second send must not
    // follow it. A request that wasn't handled leaves the output empty.
    if (handled && !response.Sent()) response.SendResponse();
    return handled;
  }
  TWebModule module;
};

TEST(TWebActionItem, RefusesADuplicateNameWithCaseIgnored) {
  TWebActionItems items;
  items.Add().SetName("root");
  TWebActionItem& other = items.Add();
  // Caught by hand and not with EXPECT_THROW, because the message is compared too. If SetName
  // returns normally, ADD_FAILURE reports it.
  try {
    other.SetName("ROOT");
    ADD_FAILURE() << "no failure";
  } catch (const EWebModuleError& failure) {
    EXPECT_EQ(failure.Message(), "Duplicate action name");
  }
  // The check comes before the change, so a refused name leaves the item with the one it had, here
  // the empty one.
  EXPECT_EQ(other.Name(), "");
  other.SetName("other");
  other.SetName("Other");
  EXPECT_EQ(other.Name(), "Other") << "renaming an item to its own name is no duplicate";
  // Empty names are exempt from the duplicate check, so several items may stay unnamed.
  items.Add().SetName("");
  items.Add().SetName("");
  EXPECT_THROW(items.Add({{"RoOt", "/x"}}), EWebModuleError);
  // The four are "root", "Other" and the two unnamed items.
  EXPECT_EQ(items.Count(), 4u) << "a refused row adds no item";
}

TEST(TWebActionItem, NormalisesItsPathInfo) {
  struct Case {
    std::string set;
    std::string kept;
  };
  // Backslashes become slashes and a missing leading slash is added, so "a\b" is kept as "/a/b".
  // Case is kept as given, and an empty path stays empty and doesn't become "/".
  const Case cases[] = {{"/Root", "/Root"}, {"root", "/root"}, {"\\a\\b", "/a/b"},
                        {"a\\b", "/a/b"},   {"", ""},          {"/", "/"}};
  for (const Case& c : cases) {
    TWebActionItems items;
    TWebActionItem& item = items.Add();
    item.SetPathInfo(c.set);
    EXPECT_EQ(item.PathInfo(), c.kept) << c.set;
  }
}

TEST(TWebActionItem, SettingDefaultClearsItOnEveryOtherItem) {
  TWebActionItems items;
  // This reference is used again after the next Add, so adding an item must not move those already
  // in the table.
  TWebActionItem& a = items.Add();
  TWebActionItem& b = items.Add();
  a.SetDefault(true);
  b.SetDefault(true);
  EXPECT_FALSE(a.Default());
  EXPECT_TRUE(b.Default());
  // Clearing the flag doesn't hand it back to the item that had it before, so a table can be left
  // with no default at all.
  b.SetDefault(false);
  EXPECT_FALSE(a.Default());
  EXPECT_FALSE(b.Default());
}

TEST(TCustomWebDispatcher, RoutesByMaskMethodAndEnabledThenFallsToTheDefault) {
  struct Case {
    std::string path;
    std::string method;
    std::string page;
  };
  // Paths match with case ignored but otherwise whole: "/LIST" finds the list item, while "/list/"
  // and "/list/x" fall to the default. The method "post" in small letters counts as POST, and GET
  // on "/post" falls to the default because that item takes POST alone. "/off" does so because its
  // item is disabled.
  const Case cases[] = {
      {"/list", "GET", "list"},  {"/LIST", "POST", "list"}, {"/list/", "GET", "home"}, {"/list/x", "GET", "home"},
      {"", "GET", "home"},       {"/", "GET", "home"},      {"/post", "POST", "post"}, {"/post", "GET", "home"},
      {"/post", "post", "post"}, {"/off", "GET", "home"},   {"/Root", "HEAD", "home"}, {"/root", "DELETE", "home"},
  };
  for (const Case& c : cases) {
    // The table keeps pointers to these producers, so they are declared before the Dispatch and
    // outlive its module.
    FixedProducer list("list"), post("post"), off("off"), home("home");
    Dispatch d(c.path, c.method);
    // A row gives name, path, default flag, producer, handler, method and enabled flag, and what
    // is left out takes its default. The list item names no method and so answers both GET and
    // POST.
    d.module.Actions().Add({
        {"List", "/list", false, &list},
        {"Post", "/post", false, &post, nullptr, mtPost},
        {"Off", "/off", false, &off, nullptr, mtAny, false},
        {"root", "/Root", true, &home},
    });
    EXPECT_TRUE(d.Run()) << c.path;
    EXPECT_EQ(d.response.Content(), c.page) << c.method << ' ' << c.path;
  }
}

TEST(TCustomWebDispatcher, AHandlerThatClearsHandledLetsTheWalkGoOn) {
  Dispatch d("/a");
  std::vector<std::string> calls;
  auto handler = [&](bool keep) {
    // keep is captured by value because it is a parameter of the outer lambda and is gone once
    // that returns. calls belongs to the test and outlives the handlers, so a reference to it will
    // do.
    return [&calls, keep](TWebActionItem& sender, TWebRequest&, TWebResponse& response, bool& handled) {
      // The flag arrives as true, so a handler that doesn't touch it accepts the request. Only
      // setting it to false passes the request on.
      EXPECT_TRUE(handled);
      calls.push_back(sender.Name());
      response.SetContent(sender.Name());
      handled = keep;
    };
  };
  // All four items match "/a". The first declines, the second has neither producer nor handler and
  // so doesn't end the walk, the third matches through its wildcard and accepts, and the last is
  // not reached.
  d.module.Actions().Add({
      {"first", "/a", false, nullptr, handler(false)},
      {"none", "/a"},
      {"second", "/*", false, nullptr, handler(true)},
      {"never", "/a", false, nullptr, handler(true)},
  });
  EXPECT_TRUE(d.Run());
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(d.response.Content(), "second");
}

TEST(TCustomWebDispatcher, AnItemWithBothRunsTheProducerFirstAndTheHandlerDecides) {
  FixedProducer page("page");
  Dispatch d("/x");
  d.module.Actions().Add(
      {{"both", "/x", false, &page, [](TWebActionItem&, TWebRequest&, TWebResponse& response, bool& handled) {
          response.SetContent(response.Content() + "+handler");
          handled = false;
        }}});
  // The producer alone would have counted as handling the request, but the handler's false
  // overrules it. What both wrote stays in the response, unsent.
  EXPECT_FALSE(d.Run());
  EXPECT_EQ(d.response.Content(), "page+handler");
  EXPECT_EQ(d.output.Bytes(), "") << "an unhandled request gets no answer";
}

TEST(TCustomWebDispatcher, KeepsTheCurrentRequestAndResponseOnlyWhileItDispatches) {
  Dispatch d("/x");
  TWebRequest* seen_request = nullptr;
  TWebResponse* seen_response = nullptr;
  d.module.Actions().Add({{"x", "/x", false, nullptr, [&](TWebActionItem&, TWebRequest&, TWebResponse&, bool&) {
                             // The addresses are taken inside the handler, the one moment at which
                             // these accessors have something to return. Comparing them afterwards
                             // shows that they gave the caller's own objects and not copies.
                             seen_request = &d.module.Request();
                             seen_response = &d.module.Response();
                           }}});
  EXPECT_THROW(d.module.Request(), EWebModuleError);
  d.Run();
  EXPECT_EQ(seen_request, &d.request);
  EXPECT_EQ(seen_response, &d.response);
  EXPECT_THROW(d.module.Response(), EWebModuleError);
}

TEST(TCustomWebDispatcher, AFailureIsAnsweredWithStatus500AndKeepsTheCookies) {
  // The path holds markup characters because the failure page shows the path too and must escape
  // it like the message.
  Dispatch d("/a<b&c");
  d.module.Actions().Add(
      {{"root", "/Root", true, nullptr, [](TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
          response.AddCookie("TheCookie");
          response.SetContent("half a page");
          throw EConvertError("'x\"y' is not a valid <number> & more");
        }}});
  // A failure counts as handled, which is why its page is sent. The half page is replaced, while
  // the cookie added before the throw stays.
  EXPECT_TRUE(d.Run());
  // Double quotes, angle brackets and ampersands are escaped, but the single quotes around the
  // value stay as they are.
  const std::string page =
      "<html><body><h1>Internal Application Error</h1>\r\n"
      "<p>'x&quot;y' is not a valid &lt;number&gt; &amp; more\r\n"
      "<p><hr width=\"100%\"><i>/a&lt;b&amp;c</i></body></html>";
  EXPECT_EQ(d.output.Bytes(),
            "Status: 500 Internal Server Error\r\n"
            "Set-Cookie: TheCookie=\r\n"
            "Content-Type: text/html\r\n"
            "Content-Length: " +
                std::to_string(page.size()) +
                "\r\n"
                "Content:\r\n\r\n" +
                page);
}

TEST(TCustomWebDispatcher, AFailureAfterTheAnswerWasSentWritesNothingMore) {
  Dispatch d("/redirect");
  d.module.Actions().Add(
      {{"Redirect", "/redirect", false, nullptr, [](TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
          response.SendRedirect("http://www.example.com/");
          throw std::runtime_error("too late");
        }}});
  EXPECT_TRUE(d.Run());
  // The 31 characters are the whole status line with its line break.
  EXPECT_EQ(d.output.Bytes().substr(0, 31), "Status: 302 Moved Temporarily\r\n");
  EXPECT_EQ(d.output.Bytes().find("too late"), std::string::npos);
  // The status stays at that of the answer already sent and isn't set to 500 afterwards.
  EXPECT_EQ(d.response.StatusCode(), 302);
}

TEST(TCustomWebDispatcher, AnAlreadySentResponseIsHandledWithoutAWalk) {
  Dispatch d("/x");
  bool called = false;
  // The item matches the path and is also the default, so a walk could not end without calling the
  // handler.
  d.module.Actions().Add(
      {{"x", "/x", true, nullptr, [&](TWebActionItem&, TWebRequest&, TWebResponse&, bool&) { called = true; }}});
  d.response.SendResponse();
  EXPECT_TRUE(d.module.DispatchAction(d.request, d.response));
  EXPECT_FALSE(called);
}

TEST(ProcessFailureAnswer, NamesTheKindAndKeepsTheHeaderWhole) {
  struct Case {
    std::string kind;
    std::string message;
    std::string status;
    std::string body_kind;
    std::string body_message;
  };
  // In the status line each CR and each LF becomes a space, so "two\r\nlines" has two spaces
  // there: a break left in would end the line early and turn the rest into another header line.
  // The page keeps the breaks and escapes markup in kind and message, while the status line leaves
  // markup as it is.
  const Case cases[] = {
      {"EReadError", "Stream read error", "Stream read error", "EReadError", "Stream read error"},
      {"Exception", "", "", "Exception", ""},
      {"EWebModuleError", "two\r\nlines\nand\rmore", "two  lines and more", "EWebModuleError",
       "two\r\nlines\nand\rmore"},
      {"E<x>", "a \"b\" & <c>", "a \"b\" & <c>", "E&lt;x&gt;", "a &quot;b&quot; &amp; &lt;c&gt;"},
  };
  for (const Case& c : cases) {
    const std::string body =
        "<html><title>Internal Server Error 500</title>\r\n"
        "<h1>Internal Server Error 500</h1><hr>\r\n"
        "Exception: " +
        c.body_kind +
        "<br>\r\n"
        "Message: " +
        c.body_message + "<br></html>\r\n";
    EXPECT_EQ(ProcessFailureAnswer(c.kind, c.message), "Status: 500 " + c.status +
                                                           "\r\n"
                                                           "Content-Type: text/html\r\n"
                                                           "Content-Length: " +
                                                           std::to_string(body.size()) +
                                                           "\r\n"
                                                           "\r\n" +
                                                           body)
        << c.message;
  }
}

TEST(FailureKind, NamesOwnKindsAndTheRest) {
  EXPECT_EQ(FailureKind(EReadError("Stream read error")), "EReadError");
  EXPECT_EQ(FailureKind(EDBEngineError("x")), "EDBEngineError");
  EXPECT_EQ(FailureKind(Exception("x")), "Exception");
  // Running out of memory has its own kind and a fixed message, since the text of bad_alloc's
  // what() differs between standard libraries. Other standard exceptions get the general kind and
  // keep their own text.
  EXPECT_EQ(FailureKind(std::bad_alloc()), "EOutOfMemory");
  EXPECT_EQ(FailureMessage(std::bad_alloc()), "Out of memory");
  EXPECT_EQ(FailureKind(std::runtime_error("r")), "Exception");
  EXPECT_EQ(FailureMessage(std::runtime_error("r")), "r");
}

// Two web module classes for the application tests.
class HomeModule : public TWebModule {
 public:
  // home_ is declared further down, but the constructor's body runs after all members are built,
  // so the pointer refers to a finished producer. It is a member, so it lives as long as the table
  // in the base class uses it, up to destruction.
  HomeModule() { Actions().Add({{"root", "/Root", true, &home_}}); }
  static inline int made = 0;

 private:
  struct Counted {
    // Counts constructions of the module through a member, so the module's own constructor has
    // nothing to do for it.
    Counted() { ++made; }
  } counted_;
  FixedProducer home_{"home"};
};
class OtherModule : public TWebModule {};
class UnmakeableModule : public TWebModule {
 public:
  UnmakeableModule() { throw EDatabaseError("Session1: cannot be made"); }
};

TEST(TWebApplication, RegistersOneModuleClassAndMakesItsInstanceOnce) {
  TCGIApplication application;
  bool initialised = false;
  // A static can be used in the lambda without being captured, so the lambda stays free of
  // captures and converts to a plain function pointer.
  static bool* flag = nullptr;
  flag = &initialised;
  application.InitProc = [] { *flag = true; };
  application.Initialize();
  EXPECT_TRUE(initialised);

  application.RegisterWebModuleClass<HomeModule>();
  // Registering the same class again is accepted; only a different one is refused.
  application.RegisterWebModuleClass<HomeModule>();
  try {
    application.RegisterWebModuleClass<OtherModule>();
    ADD_FAILURE() << "no failure";
  } catch (const EWebModuleError& failure) {
    EXPECT_EQ(failure.Message(), "Only one data module per application");
  }
  EXPECT_EQ(application.WebModule(), nullptr) << "registering makes no instance";

  // The counter is static and outlives the test, so it is set back in case the tests are repeated
  // in one process.
  HomeModule::made = 0;
  for (int i = 0; i < 2; ++i) {
    // There is no PATH_INFO, so the default item answers. Each pass brings new channels, while the
    // application and its module carry over.
    const TEnvironmentList environment({{"SERVER_PROTOCOL", "HTTP/1.0"}});
    TBytesInput input("");
    TBytesOutput output;
    application.Run(environment, input, output);
    EXPECT_EQ(output.Bytes(), "Status: 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\nContent:\r\n\r\nhome");
  }
  EXPECT_EQ(HomeModule::made, 1);
}

TEST(TCGIApplication, AnswersAFailureOutsideTheDispatchWithTheProcessFailureAnswer) {
  class FailingInput final : public TInputChannel {
   public:
    std::size_t Read(void*, std::size_t) override { throw EReadError("Stream read error"); }
  };
  TCGIApplication application;
  application.RegisterWebModuleClass<HomeModule>();
  // The content length announces a body of three bytes, so the input is read and its failure comes
  // up.
  const TEnvironmentList environment({{"SERVER_PROTOCOL", "HTTP/1.1"}, {"CONTENT_LENGTH", "3"}});
  FailingInput input;
  TBytesOutput output;
  application.Run(environment, input, output);
  EXPECT_EQ(output.Bytes(), ProcessFailureAnswer("EReadError", "Stream read error"));
  // The read failed before the module was made, so none is left behind.
  EXPECT_EQ(application.WebModule(), nullptr);

  TCGIApplication unregistered;
  TBytesInput empty("");
  TBytesOutput unregistered_output;
  unregistered.Run(environment, empty, unregistered_output);
  // These 12 characters hold the status only, so the test leaves the message open when no module
  // class is registered.
  EXPECT_EQ(unregistered_output.Bytes().substr(0, 12), "Status: 500 ");

  TCGIApplication unmakeable;
  unmakeable.RegisterWebModuleClass<UnmakeableModule>();
  TBytesInput no_body("");
  TBytesOutput unmakeable_output;
  unmakeable.Run(environment, no_body, unmakeable_output);
  // An exception from the module's constructor keeps its kind and text on the way to the answer,
  // and the application is left without an instance.
  EXPECT_EQ(unmakeable_output.Bytes(), ProcessFailureAnswer("EDatabaseError", "Session1: cannot be made"));
  EXPECT_EQ(unmakeable.WebModule(), nullptr);
}

}  // namespace
}  // namespace talvinor
