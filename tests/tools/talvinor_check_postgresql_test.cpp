// talvinor-check against the PostgreSQL the tests start, with the sample
// loaded and read through the read-only role: every check ok, over the
// server's socket and over TCP.
#include <gtest/gtest.h>

#include <string>

#include "check_tool_run.h"
#include "data/server_database.h"

namespace {

using namespace check_tool;

// The fixture's URI of the reader, as it wrote it.
std::string FixtureUri(const std::string& name) {
  std::string uri = ReadFile(TEST_POSTGRESQL_DIR "/" + name);
  while (!uri.empty() && (uri.back() == '\n' || uri.back() == ' ')) uri.pop_back();
  return uri;
}

TEST(TalvinorCheckOnPostgresql, FindsTheSampleReadOnlyThroughTheReader) {
  const ServerInstallation installed;
  for (const std::string name : {"uri", "tcp_uri"}) {
    const std::string uri = FixtureUri(name);
    ASSERT_TRUE(talvinor::NamesServerDatabase(uri)) << name << ": " << uri;
    ToolRun run = WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + uri});
    run.args = {"--program", installed.program};
    const std::string head = "ok   alias DBDEMOS: ";
    const std::string lines = head + talvinor::MaskedUri(uri) + ", " + kFromVariable + "\n" + head +
                              "a database on a server, the URI names its user\n" + head +
                              "connected as user talvinor to database dbdemos\n" + head + "table CUSTOMER.DB found\n" +
                              head + "table ORDERS found\n" + head + "table biolife.db found\n" + head +
                              "table employee.db found\n" + head +
                              "the user's transactions are read-only (default_transaction_read_only is on)\n";
    const ToolResult result = RunTool(run);
    EXPECT_EQ(result.out, Expected(lines, 0, 0, installed.Lines())) << name;
    EXPECT_EQ(result.err, "") << name;
    EXPECT_EQ(result.exit_code, 0) << name;
  }
}

}  // namespace
