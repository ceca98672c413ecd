// How the engine connects: URIs it refuses and why, a server that takes the
// connection and never answers (the URI's connect_timeout bounds the wait),
// and a list of hosts whose first does not answer.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "base/exceptions.h"
#include "data/fields.h"
#include "data/session.h"
#include "data/table.h"
#include "server_fixture.h"
#include "support/stream_listener.h"

namespace postgresql_test {
namespace {

// The failure of opening the customer table with the alias naming uri, "" when it opens.
std::string OpenFailure(const std::string& uri) {
  setenv("TALVINOR_ALIAS_SERVER", uri.c_str(), 1);
  try {
    talvinor::TSession session("Session");
    talvinor::TTable table("Customer", {.DatabaseName = "SERVER", .Session = &session, .TableName = "CUSTOMER.DB"});
    table.Open();
  } catch (const talvinor::Exception& e) {
    unsetenv("TALVINOR_ALIAS_SERVER");
    return e.what();
  }
  unsetenv("TALVINOR_ALIAS_SERVER");
  return "";
}

// A line NAME=value of the fixture's env file.
std::string FixtureSetting(const std::string& name) {
  std::ifstream in(std::string(TEST_BINARY_DIR) + "/postgresql/env");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name + "=", 0) == 0) return line.substr(name.size() + 1);
  }
  return "";
}

double SecondsOf(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ServerConnection, URIsThatCannotBeReadOrNameNoUserAreRefusedWithTheReason) {
  const std::string context = "\r\nAlias: SERVER\r\nTable: CUSTOMER.DB";
  EXPECT_EQ(OpenFailure("postgresql:///dbdemos?host=/nonexistent"), "The connection URI names no user" + context);
  EXPECT_EQ(OpenFailure("postgresql://@localhost/dbdemos"), "The connection URI names no user" + context);
  EXPECT_EQ(OpenFailure("postgresql://reader:secret@/dbdemos?host=/nonexistent&colour=blue"),
            "The connection URI cannot be read: invalid URI query parameter: \"colour\"" + context);
  EXPECT_EQ(OpenFailure("postgresql://reader@/dbdemos?host=/a,/b&port=1,2,3"),
            "The connection URI gives 2 hosts and 3 ports" + context);
  EXPECT_EQ(OpenFailure("postgresql://reader@/dbdemos?host=/a&port=http"),
            "The connection URI gives the port 'http', which is no port" + context);
  EXPECT_EQ(OpenFailure("postgresql://reader@/dbdemos?service=site"),
            "The connection URI names a service, but PGSERVICEFILE names no service file" + context);
}

TEST(ServerConnection, AServerThatNeverAnswersIsGivenUpAfterTheConnectTimeout) {
  const testing_support::TStreamListener silent;
  ASSERT_NE(silent.Port(), 0);
  const std::string uri =
      "postgresql://talvinor@127.0.0.1:" + std::to_string(silent.Port()) + "/dbdemos?connect_timeout=1&sslmode=disable";
  std::string failure;
  const double seconds = SecondsOf([&] { failure = OpenFailure(uri); });
  EXPECT_NE(failure.find("timeout expired"), std::string::npos) << failure;
  EXPECT_NE(failure.find("\r\nAlias: SERVER\r\nTable: CUSTOMER.DB"), std::string::npos) << failure;
  // libpq waits 2 seconds at least, whatever less the URI asks.
  EXPECT_GT(seconds, 1.9);
  EXPECT_LT(seconds, 3.5);
}

// Also when the wait for the silent host is longer than the statement
// deadline: that starts once a server answered.
TEST(ServerConnection, AHostThatDoesNotAnswerIsPassedForTheNextOne) {
  if (SampleUri().empty()) GTEST_SKIP() << "no PostgreSQL fixture";
  const testing_support::TStreamListener silent;
  ASSERT_NE(silent.Port(), 0);
  const std::string uri = "postgresql://talvinor@/dbdemos?host=127.0.0.1," + FixtureSetting("PGSOCKET") +
                          "&port=" + std::to_string(silent.Port()) + "," + FixtureSetting("PGPORT") +
                          "&connect_timeout=1&sslmode=disable";
  for (const char* statement_seconds : {"", "1"}) {
    setenv("TALVINOR_POSTGRESQL_STATEMENT_SECONDS", statement_seconds, 1);
    std::string failure = "not run";
    const double seconds = SecondsOf([&] { failure = OpenFailure(uri); });
    EXPECT_EQ(failure, "") << "statement deadline '" << statement_seconds << "'";
    EXPECT_GT(seconds, 1.9);
    EXPECT_LT(seconds, 3.5);
  }
  unsetenv("TALVINOR_POSTGRESQL_STATEMENT_SECONDS");
}

}  // namespace
}  // namespace postgresql_test
