// The web module's page handlers over injected channels, for what the
// installed program's fixed templates cannot show.
#include <gtest/gtest.h>

#include <string>

#include "data/test_database.h"
#include "main.h"
#include "support/memory_exchange.h"
#include "support/sample_tables.h"

namespace talvinor {
namespace {

TEST(CustomerListHTMLTag, FillsTheListTagInAnyLetterCaseAndNothingElse) {
  const data_test::TestDatabase db(testing_support::kSampleTables + "INSERT INTO customer VALUES (1, 'One', NULL);");
  TCustomerInfoModule module;
  module.CustomerList.HTMLDoc = {"<#custlist>|<#CustList>|<#OTHER>|<#MODULENAME>"};
  TMemoryExchange exchange({{"SCRIPT_NAME", "/s"}, {"PATH_INFO", "/customerlist"}});
  EXPECT_TRUE(module.DispatchAction(exchange.request, exchange.response));
  const std::string link = "<A HREF=\"/s/runquery?CustNo=1\">One</A><BR>";
  EXPECT_EQ(exchange.response.Content(), link + "|" + link + "||\r\n");
  EXPECT_FALSE(module.Customer.Active());
}

// Which datasets each page leaves open: the customer table and the species
// table of the species page are closed on every path out of their handlers,
// also after a failure; the orders query and the species table of the picture
// stay open until the module goes; the employee table is opened only for the
// catalogue.
TEST(PageHandlers, CloseTheirTablesOnEveryPathAndLeaveOpenWhatStaysOpen) {
  const data_test::TestDatabase db(testing_support::kSampleTables +
                                   "INSERT INTO customer VALUES (1, 'One', NULL);"
                                   "INSERT INTO orders VALUES (100, 1, NULL, NULL, NULL);"
                                   "INSERT INTO employee VALUES (1, 'Ono', NULL, NULL);"
                                   "INSERT INTO biolife VALUES (1, 'c', 'n', 's', 1, 1, 'notes', "
                                   "X'0100000100000000');");
  struct Case {
    const char* path;
    const char* query;
    int status;
    bool query1_open;
    bool biolife_open;
  };
  const Case cases[] = {
      {"/runquery", "CustNo=1", 200, true, false},
      {"/runquery", "CustNo=9", 200, false, false},
      {"/runquery", "CustNo=abc", 500, false, false},
      {"/runquery", "CustNo=1%", 500, false, false},
      {"/runquery", "CustNo=1&Other=2", 500, false, false},
      {"/customerlist", "", 200, false, false},
      {"/employeelist", "", 200, false, false},
      {"/biolife", "", 200, false, false},
      {"/getimage", "id=1", 200, false, true},
      {"/getimage", "id=9", 500, false, true},
  };
  for (const Case& c : cases) {
    TCustomerInfoModule module;
    TMemoryExchange exchange({{"SERVER_PROTOCOL", "HTTP/1.1"},
                              {"REQUEST_METHOD", "GET"},
                              {"SCRIPT_NAME", "/s"},
                              {"PATH_INFO", c.path},
                              {"QUERY_STRING", c.query}});
    EXPECT_TRUE(module.DispatchAction(exchange.request, exchange.response)) << c.path << "?" << c.query;
    EXPECT_EQ(exchange.response.StatusCode(), c.status) << c.path << "?" << c.query;
    EXPECT_FALSE(module.Customer.Active()) << c.path << "?" << c.query;
    EXPECT_FALSE(module.Employee.Active()) << c.path << "?" << c.query;
    EXPECT_EQ(module.Query1.Active(), c.query1_open) << c.path << "?" << c.query;
    EXPECT_EQ(module.BioLife.Active(), c.biolife_open) << c.path << "?" << c.query;
  }
}

}  // namespace
}  // namespace talvinor
