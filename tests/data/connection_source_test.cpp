// Where sessions take their connections from: each session its own, until
// the program keeps its connections between requests; then the sessions of
// one request share the kept one. A session takes the source as it is when
// the session is made.
#include <gtest/gtest.h>

#include <memory>

#include "data/internal/connection.h"
#include "data/process_connections.h"
#include "data/session.h"
#include "test_database.h"

namespace talvinor {
namespace {

const TConnection* ConnectionOf(TSession& session) { return session.Connection("DBDEMOS", {}).get(); }

TEST(ConnectionSource, SessionsShareAConnectionOnlyWhileItIsKept) {
  const data_test::TestDatabase db("CREATE TABLE customer(CustNo FLOAT PRIMARY KEY, Company VARCHAR(30));");
  {
    TSession first("Session1");
    TSession second("Session1");
    // One connection per alias within a session, none shared between two.
    EXPECT_EQ(ConnectionOf(first), ConnectionOf(first));
    EXPECT_NE(ConnectionOf(first), ConnectionOf(second));
  }

  TSession before("Session1");
  KeepConnectionsBetweenRequests();
  {
    TSession kept("Session1");
    TSession also_kept("Session1");
    EXPECT_EQ(ConnectionOf(kept), ConnectionOf(also_kept));
    // Made before the keeping began, it opens a connection of its own.
    EXPECT_NE(ConnectionOf(before), ConnectionOf(kept));
  }
  EndRequestSnapshots();
  CloseKeptConnections();

  TSession after("Session1");
  TSession also_after("Session1");
  EXPECT_NE(ConnectionOf(after), ConnectionOf(also_after));
}

}  // namespace
}  // namespace talvinor
