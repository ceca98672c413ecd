// The web module's handlers over injected channels.
#include <gtest/gtest.h>

#include <string>

#include "main.h"
#include "support/memory_channels.h"
#include "web/cgi_request.h"
#include "web/cgi_response.h"

namespace talvinor {
namespace {

// The template holds six tags between five bars. The first five are lower case, mixed case or
// unknown, so each becomes empty text and only the bars remain. The last one is filled although it
// carries x=1, giving /s&amp;t: the ampersand of the script name is escaped for HTML.
TEST(RootHTMLTag, FillsOnlyTagsNamedExactlySoAndIgnoresParameters) {
  TCustomerInfoModule module;
  module.Root.HTMLDoc = {"<#modulename>|<#ModuleName>|<#visitcount>|<#VisitCount>|<#OTHER>|<#MODULENAME x=1>"};
  const TEnvironmentList environment({{"SCRIPT_NAME", "/s&t"}, {"HTTP_COOKIE", "TheCookie=5"}});
  TBytesInput input("");
  TCGIRequest request(environment, input);
  TBytesOutput output;
  TCGIResponse response(request, output);
  EXPECT_TRUE(module.DispatchAction(request, response));
  EXPECT_EQ(response.Content(), "|||||/s&amp;t\r\n");
  // The request brings TheCookie=5, so an empty list here shows that neither near-miss spelling of
  // the tag counted a visit.
  EXPECT_TRUE(response.Cookies().empty()) << "only VISITCOUNT sets the cookie";
}

// The target is changed after construction and before dispatch, so the handler must read the field
// at request time and not a fixed address. The path's capital R also checks that the action is
// found whatever the letter case.
TEST(CustomerInfoModuleRedirectAction, SendsTheBrowserToTheModulesRedirectTarget) {
  TCustomerInfoModule module;
  EXPECT_EQ(module.RedirectTarget, "http://www.example.com/");
  module.RedirectTarget = "http://other.example/";
  const TEnvironmentList environment({{"PATH_INFO", "/Redirect"}});
  TBytesInput input("");
  TCGIRequest request(environment, input);
  TBytesOutput output;
  TCGIResponse response(request, output);
  EXPECT_TRUE(module.DispatchAction(request, response));
  EXPECT_TRUE(response.Sent());
  EXPECT_EQ(response.Location(), "http://other.example/");
  // Without a server protocol the answer is the page alone.
  EXPECT_EQ(output.Bytes(),
            "<html><title>Document Moved 302</title>\r\n"
            "<body><h1>Object Moved</h1><hr>\r\n"
            "This Object may be found <a HREF=\"http://other.example/\">here.</a><br>\r\n"
            "<br></body></html>\r\n");
}

}  // namespace
}  // namespace talvinor
