#include "main.h"

#include <cstdint>
#include <iterator>
#include <string_view>

#include "base/whole_number.h"
#include "web/event_binding.h"
#include "web/html_escape.h"
#include "web/local_date_time.h"
#include "web/web_request.h"
#include "web/web_response.h"

namespace talvinor {

namespace {

// The home page. Lines 5, 12, 13, 22 and 35 hold two blanks in a row; lines
// 17, 31 and 33 end with a blank; the page ends with two empty lines and two
// lines of one blank.
constexpr std::string_view kRootHTMLDoc[] = {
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
    "<A HREF=\"<#MODULENAME>/customerlist\">here</A>.  This example returns",
    "list of all customers from the Customer.DB table.  You can click the customer's",
    "name to view a listing of their orders.",
    "<P>",
    "<B>TDatasetTableProducer</B><BR>",
    "For an example of using the TDatasetTableProducer to display the Employee table click ",
    "<A HREF=\"<#MODULENAME>/employeelist\">here</A>.",
    "<P>",
    "<B>TDatasetPageProducer</B><BR>",
    "For an example of using the TDatasetPageProducer and of returning a graphic",
    "from a table click <A HREF=\"<#MODULENAME>/biolife\">here</A>.  This example",
    "makes use of the JPeg unit to display a bitmap stored in the graphic field of the",
    "Biolife.DB table.",
    "<P>",
    "<B>Server Redirect</B><BR>",
    "Click <A HREF=\"<#MODULENAME>/redirect\">here</A> for a demonstration of",
    "how to redirect a use to an other web site.",
    "<P>",
    "<B>Cookies</B><BR>",
    "For an example of using Cookies hit the refresh button on your browser and see ",
    "how the number of hits is incremented, it remembers the count even after you close the browser.",
    "Cookies are stored on the browser side, and every time the browser hits the server that ",
    "created the cookie, it sends the cookie back to the server.<BR><BR>",
    "Number of hits from this browser  = <#VISITCOUNT>",
    "</BODY>",
    "</HTML>",
    "",
    "",
    " ",
    " ",
};

}  // namespace

TCustomerInfoModule::TCustomerInfoModule() {
  using Self = TCustomerInfoModule;

  Root.HTMLDoc.assign(std::begin(kRootHTMLDoc), std::end(kRootHTMLDoc));
  Root.OnHTMLTag = BindEvent<&Self::RootHTMLTag>(this);

  // The action table, in table order.
  Actions().Add({
      // Name       PathInfo     Default Producer OnAction
      {"Redirect", "/redirect", false,  nullptr, BindEvent<&Self::CustomerInfoModuleRedirectAction>(this)},
      {"root",     "/Root",     true,   &Root,   nullptr},
  });
}

void TCustomerInfoModule::RootHTMLTag(TPageProducer&, TTag, const std::string& tag_string, const TFieldList&,
                                      std::string& replace_text) {
  if (tag_string == "MODULENAME") {
    replace_text = HTMLEscape(Request().ScriptName());
  } else if (tag_string == "VISITCOUNT") {
    // The cookie goes into the response before the request's cookies are
    // read, so that a failure to read them still answers with it.
    TCookie& cookie = Response().AddCookie("TheCookie");
    cookie.Value = Request().CookieField("TheCookie");
    if (cookie.Value.empty()) cookie.Value = "0";
    if (const auto count = ReadWholeNumber(cookie.Value)) {
      // One more, wrapping from the greatest count to the least.
      cookie.Value = std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(*count) + 1u));
    } else {
      cookie.Value = "1";
    }
    cookie.Expires = IncDay(Now());
    replace_text = cookie.Value;
  }
}

void TCustomerInfoModule::CustomerInfoModuleRedirectAction(TWebActionItem&, TWebRequest&, TWebResponse& response,
                                                           bool&) {
  response.SendRedirect(RedirectTarget);
}

}  // namespace talvinor
