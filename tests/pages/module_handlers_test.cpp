// The web module's page handlers over injected channels, for what the
// installed program's fixed templates cannot show.
#include <gtest/gtest.h>

#include <string>

#include "data/test_database.h"
#include "main.h"
#include "pages_fixture.h"
#include "web/cgi_channels.h"
#include "web/cgi_request.h"
#include "web/cgi_response.h"

namespace talvinor {
namespace {

TEST(CustomerListHTMLTag, FillsTheListTagInAnyLetterCaseAndNothingElse) {
  const data_test::TestDatabase db(pages_test::kAllTables + "INSERT INTO customer VALUES (1, 'One', NULL);");
  TCustomerInfoModule module;
  // Setting the template by hand puts four tags on one line, with bars between them to show where
  // each value begins and ends.
  module.CustomerList.HTMLDoc = {"<#custlist>|<#CustList>|<#OTHER>|<#MODULENAME>"};
  const TEnvironmentList environment({{"SCRIPT_NAME", "/s"}, {"PATH_INFO", "/customerlist"}});
  TBytesInput input("");
  TCGIRequest request(environment, input);
  TBytesOutput output;
  TCGIResponse response(request, output);
  EXPECT_TRUE(module.DispatchAction(request, response));
  const std::string link = "<A HREF=\"/s/runquery?CustNo=1\">One</A><BR>";
  // Both spellings of the list tag get the same link. The other two tags, MODULENAME included,
  // give nothing, so just their bars remain before the CR LF.
  EXPECT_EQ(response.Content(), link + "|" + link + "||\r\n");
  // The handler must leave the customer table closed after it has read the list.
  EXPECT_FALSE(module.Customer.Active());
}

}  // namespace
}  // namespace talvinor
