#pragma once
// Talvinor's web module: every component with its settings, every page
// template, the action table, and the event handlers bound to them.
#include <string>

#include "web/page_producer.h"
#include "web/web_dispatcher.h"

namespace talvinor {

class TWebRequest;
class TWebResponse;

// The web module of the customer information application. Its constructor
// is the module's form: it gives each component its settings, binds each
// handler to its event and declares the action table. Components are
// members, made in the order of the form; the module owns them all.
class TCustomerInfoModule : public TWebModule {
 public:
  TCustomerInfoModule();

  // --- Settings
  // The outside web site that the redirect action sends the browser to.
  std::string RedirectTarget = "http://www.example.com/";

  // --- Components, in the order of the form
  // The home page, with the tags MODULENAME and VISITCOUNT.
  TPageProducer Root{this};

  // --- Event handlers
  // Root's tags: MODULENAME becomes the script name, HTML-escaped;
  // VISITCOUNT becomes the visit count, one more than the cookie
  // "TheCookie" carried, and sets that cookie anew for one day. Any other tag
  // is replaced by nothing. Throws the decoding failures of the cookie fields
  // (after the new cookie has been added).
  void RootHTMLTag(TPageProducer& sender, TTag tag, const std::string& tag_string, const TFieldList& tag_params,
                   std::string& replace_text);
  // Sends the browser to RedirectTarget; the answer is written at once.
  void CustomerInfoModuleRedirectAction(TWebActionItem& sender, TWebRequest& request, TWebResponse& response,
                                        bool& handled);
};

}  // namespace talvinor
