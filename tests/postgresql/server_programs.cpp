/*
 * Runs the helper scripts, psql and the CGI programs for the PostgreSQL tests and judges the pages
 * that come back. Commands are built as shell text, so arguments pass through Quoted before Shell
 * runs them. ReadEnv turns a cluster's env file into the map from which AdminValue takes the
 * connection settings. A sample page is served from SQLite for the expected bytes, while
 * RequestNaming builds the same request with the alias naming another URI.
 */
#include "server_programs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "support/run_cgi.h"

namespace postgresql_test {

std::string FixtureFolder() { return std::string(TEST_BINARY_DIR) + "/postgresql"; }

std::string Script(const std::string& name) { return std::string(TEST_SOURCE_DIR) + "/tests/postgresql/" + name; }

// The output is read to its end before pclose, since a command that fills the pipe would otherwise
// block. The status is set only on a normal exit: a failed popen or a death by signal leaves the
// default of TShellResult.
TShellResult Shell(const std::string& command) {
  TShellResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = ::pclose(pipe);
  if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A single quote cannot be escaped inside single quotes, so the text is closed, an escaped
      // quote added and the text opened again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

TShellResult AsOwner(const std::string& command) {
  // PostgreSQL's server refuses to run as root, so root steps down to nobody first. The prefix
  // covers only the first command of a compound one.
  const std::string as = ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups -- " : "";
  return Shell("cd /tmp && " + as + command);
}

std::map<std::string, std::string> ReadEnv(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t equals = line.find('=');
    // Splits at the first equals sign, so a value may hold more of them: A=b=c gives A the value
    // b=c. A repeated key keeps its last value.
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::string AdminValue(const std::map<std::string, std::string>& cluster, const std::string& database,
                       const std::string& sql) {
  const TShellResult result =
      Shell("PGCONNECT_TIMEOUT=2 " + Quoted(cluster.at("PGBIN") + "/psql") + " -X -q -A -t -U postgres -h " +
            Quoted(cluster.at("PGSOCKET")) + " -p " + cluster.at("PGPORT") + " -d " + database + " -c " + Quoted(sql));
  // A failed query and an empty result look the same to the caller.
  if (result.status != 0) return "";
  std::string value = result.output;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::vector<PageRequest> SamplePages() {
  return {{.path = "/customerlist"},
          {.path = "/runquery", .query = "CustNo=1221"},
          {.path = "/runquery", .query = "CustNo=1351"},
          {.path = "/employeelist"},
          {.path = "/biolife"},
          {.path = "/getimage", .query = "id=90020"}};
}

std::string SqliteAnswer(const PageRequest& page) {
  const std::string sample = std::string(TEST_BINARY_DIR) + "/stage/share/talvinor/dbdemos.sqlite";
  const testing_support::CgiResult result = testing_support::RunCgi(testing_support::StagedProgram("talvinor"),
                                                                    testing_support::MakeRequest(PageRequest{
                                                                        .path = page.path,
                                                                        .query = page.query,
                                                                        .extra = {{"TALVINOR_ALIAS_DBDEMOS", sample}},
                                                                    }));
  EXPECT_EQ(result.output.rfind("Status: 200 OK\r\n", 0), 0u) << page.path << "?" << page.query;
  return result.output;
}

std::vector<std::pair<std::string, std::string>> RequestNaming(const PageRequest& page, const std::string& uri) {
  PageRequest named = page;
  named.extra.emplace_back("TALVINOR_ALIAS_DBDEMOS", uri);
  return testing_support::MakeRequest(named).env;
}

bool IsWholeFailurePage(const std::string& answer, const std::string& path_info) {
  static const std::regex head(
      "Status: 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: ([0-9]+)\r\nContent:\r\n\r\n");
  std::smatch found;
  if (!std::regex_search(answer, found, head, std::regex_constants::match_continuous)) return false;
  const std::string body = answer.substr(static_cast<std::size_t>(found.length(0)));
  const std::string start = "<html><body><h1>Internal Application Error</h1>\r\n<p>";
  const std::string end = "\r\n<p><hr width=\"100%\"><i>" + path_info + "</i></body></html>";
  // The start ends with the same line break and <p> that the end begins with, so without the
  // length check one <p> could count for both. It also keeps the subtraction from wrapping below
  // zero.
  return body.size() == std::stoul(found[1].str()) && body.rfind(start, 0) == 0 &&
         body.size() >= start.size() + end.size() && body.compare(body.size() - end.size(), end.size(), end) == 0;
}

}  // namespace postgresql_test
