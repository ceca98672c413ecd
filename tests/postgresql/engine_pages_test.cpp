// Every data page of the sample database served in process twice, with the
// alias naming the database file and then its copy on the server: the
// answers must be the same bytes, also when the process keeps its
// connections between requests as a FastCGI process does.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <regex>
#include <string>
#include <vector>

#include "data/process_connections.h"
#include "main.h"
#include "server_fixture.h"
#include "support/memory_channels.h"
#include "web/web_application.h"

namespace postgresql_test {
namespace {

const std::string kSampleFile = std::string(TEST_BINARY_DIR) + "/sample/dbdemos.sqlite";

struct TPage {
  std::string path;
  std::string query;
};

std::string Serve(const std::string& alias, const TPage& page) {
  setenv("TALVINOR_ALIAS_DBDEMOS", alias.c_str(), 1);
  const talvinor::TEnvironmentList environment({{"GATEWAY_INTERFACE", "CGI/1.1"},
                                                {"SERVER_PROTOCOL", "HTTP/1.1"},
                                                {"REQUEST_METHOD", "GET"},
                                                {"SCRIPT_NAME", "/cgi-bin/talvinor"},
                                                {"PATH_INFO", page.path},
                                                {"QUERY_STRING", page.query}});
  talvinor::TBytesInput input("");
  talvinor::TBytesOutput output;
  talvinor::Application.Run(environment, input, output);
  talvinor::Application.ReleaseWebModule();
  talvinor::EndRequestSnapshots();
  unsetenv("TALVINOR_ALIAS_DBDEMOS");
  return output.Bytes();
}

// The pages: the lists, every customer's orders and every species' picture
// (the lists' links give them), and requests that find nothing.
std::vector<TPage> Pages() {
  std::vector<TPage> pages = {
      {"/customerlist", ""},         {"/employeelist", ""},       {"/biolife", ""},  {"/runquery", "CustNo=1221"},
      {"/runquery", "CustNo=99999"}, {"/runquery", "CustNo=abc"}, {"/runquery", ""}, {"/getimage", "id=1"},
      {"/getimage", "id=abc"}};
  const std::string list = Serve(kSampleFile, {"/customerlist", ""});
  const std::regex link("runquery\\?(CustNo=-?[0-9]+)");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), link); it != std::sregex_iterator(); ++it) {
    pages.push_back({"/runquery", (*it)[1].str()});
  }
  const std::string species = Serve(kSampleFile, {"/biolife", ""});
  const std::regex image("getimage\\?(id=[0-9]+)");
  for (auto it = std::sregex_iterator(species.begin(), species.end(), image); it != std::sregex_iterator(); ++it) {
    pages.push_back({"/getimage", (*it)[1].str()});
  }
  return pages;
}

class EnginePages : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    talvinor::Application.Initialize();
    talvinor::Application.RegisterWebModuleClass<talvinor::TCustomerInfoModule>();
  }
  void SetUp() override {
    uri_ = SampleUri();
    if (uri_.empty()) GTEST_SKIP() << "no PostgreSQL fixture";
  }
  std::string uri_;
};

TEST_F(EnginePages, EveryPageIsTheSameOnBothEngines) {
  const std::vector<TPage> pages = Pages();
  ASSERT_GT(pages.size(), 50u);
  for (const TPage& page : pages) {
    const std::string expected = Serve(kSampleFile, page);
    ASSERT_EQ(expected.rfind("Status: ", 0), 0u) << page.path;
    EXPECT_EQ(Serve(uri_, page), expected) << page.path << "?" << page.query;
  }
}

TEST_F(EnginePages, EveryPageIsTheSameWithKeptConnections) {
  const std::vector<TPage> pages = Pages();
  talvinor::KeepConnectionsBetweenRequests();
  // Twice: the second round reads through connections kept by the first.
  for (int round = 0; round < 2; ++round) {
    for (const TPage& page : pages) {
      const std::string expected = Serve(kSampleFile, page);
      EXPECT_EQ(Serve(uri_, page), expected) << round << " " << page.path << "?" << page.query;
    }
  }
  talvinor::CloseKeptConnections();
}

// A pgbouncer in transaction mode in front of the fixture's server (the
// pooler of a web node): every statement unnamed, and a kept connection's
// pipeline of BEGIN, the mark and the first statement, go through it.
TEST_F(EnginePages, EveryPageIsTheSameThroughAPoolerInTransactionMode) {
  const std::string state = std::string(TEST_BINARY_DIR) + "/postgresql/pgbouncer-" + std::to_string(::getpid());
  const std::string script = std::string(TEST_SOURCE_DIR) + "/tests/postgresql/pgbouncer.sh";
  ASSERT_EQ(std::system((script + " start " + state + " " + TEST_BINARY_DIR + "/postgresql/env >/dev/null").c_str()),
            0);
  struct TStop {
    std::string command;
    ~TStop() { (void)std::system(command.c_str()); }
  } const stop{script + " stop " + state + " && rmdir " + state};
  std::ifstream in(state + "/uri");
  std::string pooled;
  std::getline(in, pooled);
  ASSERT_FALSE(pooled.empty());
  const std::vector<TPage> pages = Pages();
  for (const TPage& page : pages) EXPECT_EQ(Serve(pooled, page), Serve(kSampleFile, page)) << page.path;
  talvinor::KeepConnectionsBetweenRequests();
  for (int round = 0; round < 2; ++round) {
    for (const TPage& page : pages) {
      EXPECT_EQ(Serve(pooled, page), Serve(kSampleFile, page)) << round << " " << page.path << "?" << page.query;
    }
  }
  talvinor::CloseKeptConnections();
}

}  // namespace
}  // namespace postgresql_test
