// The sample pages from talvinor-postgresql through a pgbouncer pooling in
// transaction mode in front of the fixture's primary, as a CGI program and
// as one long-lived FastCGI process: the same bytes as from SQLite. And the
// kernel's part of the confinement end to end: a FastCGI process whose
// aliases name one port may not connect to another.
#include <gtest/gtest.h>

#include <stdexcept>

#include "file_access_rules.h"
#include "server_programs.h"
#include "support/fastcgi_client.h"
#include "support/run_cgi.h"

namespace postgresql_test {
namespace {

// pgbouncer.sh's pooler in front of the fixture's primary, in the folder
// name of the fixture's (one per test: CTest runs them at once; the
// fixture's stop removes it too should this process die); stopped when the
// object goes.
class TPooler {
 public:
  explicit TPooler(const std::string& name) : state_(FixtureFolder() + "/" + name) {
    const TShellResult made =
        Shell(Quoted(Script("pgbouncer.sh")) + " start " + Quoted(state_) + " " + Quoted(FixtureFolder() + "/env"));
    if (made.status != 0) throw std::runtime_error("no pgbouncer: " + made.output);
    env_ = ReadEnv(state_ + "/env");
  }
  TPooler(const TPooler&) = delete;
  TPooler& operator=(const TPooler&) = delete;
  ~TPooler() { Shell(Quoted(Script("pgbouncer.sh")) + " stop " + Quoted(state_)); }

  std::string Uri(const std::string& name) const {
    std::string uri = Shell("head -n 1 " + Quoted(state_ + "/" + name)).output;
    while (!uri.empty() && uri.back() == '\n') uri.pop_back();
    return uri;
  }
  std::string Port() const { return env_.at("BOUNCER_PORT"); }
  // Has the pooler close its server connections once each is released:
  // the next transaction runs on a new one.
  bool Reconnect() const {
    const std::map<std::string, std::string> cluster = ReadEnv(FixtureFolder() + "/env");
    return Shell("PGCONNECT_TIMEOUT=2 " + Quoted(cluster.at("PGBIN") + "/psql") + " -X -q -U postgres -h " +
                 Quoted(env_.at("BOUNCER_SOCKET")) + " -p " + Port() + " -d pgbouncer -c 'RECONNECT dbdemos'")
               .status == 0;
  }

 private:
  std::string state_;
  std::map<std::string, std::string> env_;
};

std::string Shown(const PageRequest& page) { return page.path + "?" + page.query; }

TEST(Pooler, SamplePagesAsCgiThroughPgbouncerAreTheSqliteBytes) {
  const TPooler pooler("pgbouncer-cgi");
  for (const std::string& uri : {pooler.Uri("uri"), pooler.Uri("tcp_uri")}) {
    ASSERT_FALSE(uri.empty());
    for (const PageRequest& page : SamplePages()) {
      testing_support::CgiRequest request;
      request.env = RequestNaming(page, uri);
      const testing_support::CgiResult result =
          testing_support::RunCgi(testing_support::StagedProgram("talvinor-postgresql"), request);
      EXPECT_EQ(result.exit_code, 0) << uri << " " << Shown(page);
      EXPECT_TRUE(result.output == SqliteAnswer(page)) << uri << " " << Shown(page) << ":\n"
                                                       << result.output.substr(0, 600);
    }
  }
}

// Three rounds on one kept connection through the pooler, each on new
// server connections (a statement named in one would be unknown in the
// next): the statements are unnamed.
TEST(Pooler, SamplePagesOverFastCgiThroughPgbouncerAreTheSqliteBytes) {
  const TPooler pooler("pgbouncer-fastcgi");
  for (const std::string& uri : {pooler.Uri("uri"), pooler.Uri("tcp_uri")}) {
    const testing_support::FastCgiServer server(testing_support::StagedProgram("talvinor-postgresql"),
                                                {{"TALVINOR_ALIAS_DBDEMOS", uri}});
    const std::vector<PageRequest> pages = SamplePages();
    std::vector<std::string> expected;
    for (const PageRequest& page : pages) expected.push_back(SqliteAnswer(page));
    for (int round = 0; round < 3; ++round) {
      ASSERT_TRUE(pooler.Reconnect());
      for (std::size_t i = 0; i < pages.size(); ++i) {
        const testing_support::FastCgiAnswer answer =
            testing_support::SendFastCgi(server.Socket(), RequestNaming(pages[i], uri), "");
        EXPECT_TRUE(answer.ended) << uri << " " << Shown(pages[i]);
        EXPECT_TRUE(answer.output == expected[i]) << uri << " round " << round << " " << Shown(pages[i]) << ":\n"
                                                  << answer.output.substr(0, 600);
      }
    }
  }
}

// The process's own alias names the primary's TCP port; a request whose
// alias names the pooler's port, where a server does listen, is refused by
// the kernel (Landlock's network rules), and the page says so.
TEST(Pooler, FastCgiConnectsToNoPortItsAliasesDoNotName) {
  if (confinement::FileAccessAbi() < 4) GTEST_SKIP() << "the kernel's Landlock has no network rules";
  const TPooler pooler("pgbouncer-elsewhere");
  std::string primary = Shell("head -n 1 " + Quoted(FixtureFolder() + "/tcp_uri")).output;
  while (!primary.empty() && primary.back() == '\n') primary.pop_back();
  const std::string elsewhere = pooler.Uri("tcp_uri");
  const testing_support::FastCgiServer server(testing_support::StagedProgram("talvinor-postgresql"),
                                              {{"TALVINOR_ALIAS_DBDEMOS", primary}});
  const PageRequest page = SamplePages().front();
  const testing_support::FastCgiAnswer allowed =
      testing_support::SendFastCgi(server.Socket(), RequestNaming(page, primary), "");
  EXPECT_TRUE(allowed.output == SqliteAnswer(page)) << allowed.output.substr(0, 600);
  const testing_support::FastCgiAnswer refused =
      testing_support::SendFastCgi(server.Socket(), RequestNaming(page, elsewhere), "");
  EXPECT_TRUE(IsWholeFailurePage(refused.output, page.path)) << refused.output.substr(0, 600);
  EXPECT_NE(refused.output.find("port " + pooler.Port() + " failed: Permission denied"), std::string::npos)
      << refused.output;
  // The process goes on serving what its aliases name.
  EXPECT_TRUE(testing_support::SendFastCgi(server.Socket(), RequestNaming(page, primary), "").output ==
              SqliteAnswer(page));
}

}  // namespace
}  // namespace postgresql_test
