// Sessions: their names, the datasets bound to them, the one connection and
// the one snapshot their datasets share, and their end.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/exceptions.h"

#include "data/query.h"
#include "data/session.h"
#include "data/table.h"
#include "dataset_fixture.h"
#include "test_database.h"

namespace talvinor {
namespace {

using data_test::TestDatabase;
using dataset_fixture::BioLifeModule;
using dataset_fixture::CustomerModule;
using dataset_fixture::kBioLife;
using dataset_fixture::kCustomers;
using dataset_fixture::MessageOf;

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

TEST(Session, NamesItselfAndBindsItsDatasets) {
  TSession first("Session1", {.AutoSessionName = true});
  TSession second("Session1", {.AutoSessionName = true});
  TSession named("Other", {.SessionName = "Mine"});
  EXPECT_TRUE(first.SessionName().starts_with("Session1_"));
  EXPECT_NE(first.SessionName(), second.SessionName());
  EXPECT_EQ(named.SessionName(), "Mine");

  TTable table("Employee", {.DatabaseName = "DBDEMOS", .SessionName = "Session1_2", .TableName = "employee.db"});
  EXPECT_EQ(table.SessionName(), "Session1_2");
  first.Bind({&table});
  EXPECT_EQ(table.SessionName(), first.SessionName());
  EXPECT_EQ(table.Session(), &first);
  second.Bind(table);
  EXPECT_EQ(table.Session(), &second);

  TTable unbound("Loose", {.DatabaseName = "DBDEMOS", .TableName = "x"});
  EXPECT_EQ(MessageOf<EDatabaseError>([&] { unbound.Open(); }), "Loose: Dataset is not bound to a session");
}

TEST(Session, DatasetsShareOneConnectionUntilTheSessionEnds) {
  auto db = std::make_unique<TestDatabase>(kCustomers + kBioLife);
  auto biolife = std::make_unique<BioLifeModule>();
  CustomerModule module;
  module.Session1.Bind(biolife->BioLife);
  EXPECT_FALSE(module.Session1.Active());
  module.Customer.Open();
  EXPECT_TRUE(module.Session1.Active());
  // The file goes away; the session's connection still reads it.
  ::unlink(db->path().c_str());
  biolife->BioLife.Open();
  EXPECT_EQ(biolife->BioLifeCategory.AsString(), "Eel");
  module.Customer.Close();
  module.Customer.Open();
  EXPECT_EQ(module.CustomerCompany.AsString(), "Alpha");
  db.reset();
  biolife.reset();  // a dataset that goes first leaves the session cleanly
  EXPECT_TRUE(module.Customer.Active());
}

TEST(Session, ItsDatasetsReadOneSnapshotOfTheFile) {
  // The session's read lasts as long as it does: a writer cannot commit
  // meanwhile, and a later session sees what it commits after.
  TestDatabase db(kCustomers);
  CustomerModule module;
  module.Customer.Open();
  EXPECT_EQ(module.Rest(), (std::vector<std::string>{"Alpha/1003", "Beta/1001", "Gamma/1002"}));
  module.Customer.Close();
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db.path().c_str(), &writer), SQLITE_OK);
  const char* insert = "INSERT INTO customer VALUES (1004, 'Aardvark', 'x')";
  EXPECT_EQ(sqlite3_exec(writer, insert, nullptr, nullptr, nullptr), SQLITE_BUSY);
  module.Customer.Open();
  EXPECT_EQ(module.Rest(), (std::vector<std::string>{"Alpha/1003", "Beta/1001", "Gamma/1002"}));
  module.Customer.Close();
  {
    CustomerModule same_time;
    same_time.Customer.Open();
    EXPECT_EQ(same_time.CustomerCompany.AsString(), "Alpha");
  }
  EXPECT_EQ(sqlite3_exec(writer, insert, nullptr, nullptr, nullptr), SQLITE_BUSY);
  sqlite3_close(writer);
}

TEST(Session, ALaterSessionSeesWhatWasCommittedBeforeIt) {
  TestDatabase db(kCustomers);
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(db.path().c_str(), &writer), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(writer, "INSERT INTO customer VALUES (1004, 'Aardvark', 'x')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(writer);
  CustomerModule later;
  later.Customer.Open();
  EXPECT_EQ(later.CustomerCompany.AsString(), "Aardvark");
}

TEST(Session, EndingTheSessionClosesItsDatasets) {
  TestDatabase db(kCustomers);
  CustomerModule module;
  auto session = std::make_unique<TSession>("Session2", TSessionSettings{.AutoSessionName = true});
  session->Bind(module.Customer);
  module.Customer.Open();
  session.reset();
  EXPECT_FALSE(module.Customer.Active());
  EXPECT_EQ(module.Customer.Session(), nullptr);
}

}  // namespace
}  // namespace talvinor
