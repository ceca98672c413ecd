// Datasets that name their session in their settings join it as they are made.
#include <gtest/gtest.h>

#include "data/query.h"
#include "data/session.h"
#include "data/table.h"
#include "test_database.h"

namespace talvinor {
namespace {

TEST(Session, ADatasetMadeWithItsSessionJoinsItAndTakesItsName) {
  data_test::TestDatabase db(
      "CREATE TABLE customer(CustNo FLOAT PRIMARY KEY, Company VARCHAR(30));"
      "INSERT INTO customer VALUES (1, 'One');");
  TSession session("Session1", {.AutoSessionName = true});
  // The settings hold both a session and the name of another one. The session given by pointer
  // wins, and its name replaces "Stale".
  TTable table("Customer",
               {.DatabaseName = "DBDEMOS", .SessionName = "Stale", .Session = &session, .TableName = "customer.db"});
  TQuery query("Query1", {.DatabaseName = "DBDEMOS", .Session = &session, .SQL = {"SELECT Company FROM customer"}});
  // The casts give both pointers one type, which the braced list needs for its element type to be
  // deduced.
  for (TDataSet* dataset : {static_cast<TDataSet*>(&table), static_cast<TDataSet*>(&query)}) {
    EXPECT_EQ(dataset->Session(), &session) << dataset->Name();
    EXPECT_EQ(dataset->SessionName(), session.SessionName()) << dataset->Name();
    dataset->Open();
    EXPECT_EQ(dataset->FieldByName("Company").AsString(), "One") << dataset->Name();
  }
  // Nothing here opens the session directly; opening its datasets made it active.
  EXPECT_TRUE(session.Active());
}

}  // namespace
}  // namespace talvinor
