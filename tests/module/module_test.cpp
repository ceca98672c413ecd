// The web module's handlers over injected channels.
#include <gtest/gtest.h>

#include <string>

#include "main.h"
#include "support/memory_exchange.h"

namespace talvinor {
namespace {

TEST(RootHTMLTag, FillsOnlyTagsNamedExactlySoAndIgnoresParameters) {
  TCustomerInfoModule module;
  module.Root.HTMLDoc = {"<#modulename>|<#ModuleName>|<#visitcount>|<#VisitCount>|<#OTHER>|<#MODULENAME x=1>"};
  TMemoryExchange exchange({{"SCRIPT_NAME", "/s&t"}, {"HTTP_COOKIE", "TheCookie=5"}});
  EXPECT_TRUE(module.DispatchAction(exchange.request, exchange.response));
  EXPECT_EQ(exchange.response.Content(), "|||||/s&amp;t\r\n");
  EXPECT_TRUE(exchange.response.Cookies().empty()) << "only VISITCOUNT sets the cookie";
}

TEST(CustomerInfoModuleRedirectAction, SendsTheBrowserToTheModulesRedirectTarget) {
  TCustomerInfoModule module;
  EXPECT_EQ(module.RedirectTarget, "http://www.example.com/");
  module.RedirectTarget = "http://other.example/";
  TMemoryExchange exchange({{"PATH_INFO", "/Redirect"}});
  EXPECT_TRUE(module.DispatchAction(exchange.request, exchange.response));
  EXPECT_TRUE(exchange.response.Sent());
  EXPECT_EQ(exchange.response.Location(), "http://other.example/");
  // Without a server protocol the answer is the page alone.
  EXPECT_EQ(exchange.output.Bytes(),
            "<html><title>Document Moved 302</title>\r\n"
            "<body><h1>Object Moved</h1><hr>\r\n"
            "This Object may be found <a HREF=\"http://other.example/\">here.</a><br>\r\n"
            "<br></body></html>\r\n");
}

}  // namespace
}  // namespace talvinor
