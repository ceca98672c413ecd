// The query table producer: where its parameters come from, by request
// method, and what it leaves open.
#include <gtest/gtest.h>

#include <string>

#include "data/query.h"
#include "data/session.h"
#include "data/test_database.h"
#include "items_fixture.h"
#include "producers/query_table_producer.h"
#include "support/memory_exchange.h"
#include "web/failure_answers.h"
#include "web/web_dispatcher.h"

namespace talvinor {
namespace {

// A module whose one action shows the items that the parameters select.
struct ItemsModule : TWebModule {
  // Members are built in this order and destroyed in reverse, so the database is there before the
  // session and the query and outlives both.
  data_test::TestDatabase db{producers_test::kItemsSql};
  TSession Session1{"Session1", {.AutoSessionName = true}};
  // Id is a float parameter, so a text such as "abc" fails at conversion before any row is shown.
  // The OR lets either parameter select a row on its own, and one left without a value selects
  // none.
  TQuery Query1{"Query1",
                {.DatabaseName = "DBDEMOS",
                 .SQL = {"SELECT Id, Name FROM items", "WHERE Id = :Id OR Name = :Name", "ORDER BY Id"},
                 .ParamData = {TParam("Id", ftFloat), TParam("Name", ftString)}}};
  TQueryTableProducer Items{this};

  ItemsModule() {
    Session1.Bind(Query1);
    Items.Query = &Query1;
    // Two rows are enough for the largest answer expected below, items 1 and 3 together.
    Items.MaxRows = 2;
    Actions().Add({{"Items", "/items", true, &Items, nullptr}});
  }

  // The response's content and status for one request.
  std::string Answer(const std::string& method, const std::string& query, const std::string& body = "") {
    TMemoryExchange exchange({{"REQUEST_METHOD", method},
                              {"PATH_INFO", "/items"},
                              {"QUERY_STRING", query},
                              {"CONTENT_LENGTH", std::to_string(body.size())}},
                             body);
    DispatchAction(exchange.request, exchange.response);
    return std::to_string(exchange.response.StatusCode()) + " " + exchange.response.Content();
  }
};

// The part that precedes the rows. A full answer adds the row constants and "</Table>", so a
// request that selects nothing is kStart + "</Table>".
const std::string kStart = "200 <Table Width=\"100%\">\r\n<TR><TH>Id</TH><TH>Name</TH></TR>\r\n";
// The name holds < and & and is expected unescaped in the cell.
const std::string kItem1 = "<TR><TD>1</TD><TD>a<b&c</TD></TR>\r\n";
const std::string kItem2 = "<TR><TD>2</TD><TD></TD></TR>\r\n";
const std::string kItem3 = "<TR><TD>3</TD><TD>Gamma</TD></TR>\r\n";

std::string Failure(const std::string& message) { return "500 " + DispatchFailurePage(message, "/items"); }

TEST(QueryTableProducer, TakesItsParametersFromTheFieldsOfTheRequestMethod) {
  struct Case {
    std::string method;
    std::string query;
    std::string body;
    std::string expected;
  };
  // GET reads the query string and POST the body, and the method and field names match in any
  // case. Of repeated names the first wins: "Id=3&id=1&ID=2" shows item 3. HEAD and PUT set no
  // parameter, so their tables are empty even with Id=1.
  const Case cases[] = {
      {"GET", "Id=2", "", kStart + kItem2 + "</Table>"},
      {"get", "name=Gamma&ID=1", "", kStart + kItem1 + kItem3 + "</Table>"},
      {"GET", "Id=3&id=1&ID=2", "", kStart + kItem3 + "</Table>"},
      {"GET", "", "", kStart + "</Table>"},
      {"GET", "Id=1", "Id=3", kStart + kItem1 + "</Table>"},
      {"POST", "Id=1", "Id=3", kStart + kItem3 + "</Table>"},
      {"POST", "Id=1", "", kStart + "</Table>"},
      {"POST", "", "Name=a%3Cb%26c&Id=3", kStart + kItem1 + kItem3 + "</Table>"},
      {"HEAD", "Id=1", "", kStart + "</Table>"},
      {"PUT", "Id=1", "Id=1", kStart + "</Table>"},
      {"DELETE", "Other=1", "", kStart + "</Table>"},
      // Every field must name a parameter, even after the first of a name.
      {"GET", "Id=1&Other=2", "", Failure("Query1: Parameter 'Other' not found")},
      {"GET", "Id=1&flag", "", Failure("Query1: Parameter '' not found")},
      {"POST", "Other=1", "Id=1&Id=2&Colour=red", Failure("Query1: Parameter 'Colour' not found")},
      {"POST", "", "Id=abc", Failure("Could not convert variant of type (String) into type (Double)")},
      {"GET", "Id=%4", "", Failure("Error decoding URL style (%XX) encoded string at position 4")},
  };
  for (const Case& c : cases) {
    // A new module for each case, since parameter values outlive a request and would otherwise
    // select rows in the next case.
    ItemsModule module;
    EXPECT_EQ(module.Answer(c.method, c.query, c.body), c.expected) << c.method << " " << c.query << " / " << c.body;
  }
}

TEST(QueryTableProducer, ReopensTheQueryWithTheNewValuesAndLeavesItOpen) {
  ItemsModule module;
  // The query is already open on item 1 when the request comes, so seeing item 3 instead proves
  // that it was run again.
  module.Query1.ParamByName("Id").SetText("1");
  module.Query1.Open();
  EXPECT_EQ(module.Answer("GET", "Id=3"), kStart + kItem3 + "</Table>");
  EXPECT_TRUE(module.Query1.Active());
  // A parameter that no field names keeps its value.
  EXPECT_EQ(module.Answer("GET", "Name=a%3Cb%26c"), kStart + kItem1 + kItem3 + "</Table>");
  EXPECT_TRUE(module.Query1.Active());
  // The value cannot be converted, and the query, open until this request, is left closed.
  EXPECT_EQ(module.Answer("POST", "", "Id=x"),
            Failure("Could not convert variant of type (String) into type (Double)"));
  EXPECT_FALSE(module.Query1.Active());
}

}  // namespace
}  // namespace talvinor
