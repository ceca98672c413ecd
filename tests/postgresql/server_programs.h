#pragma once
// What the whole-program tests against the test clusters share: the shell
// scripts of this folder, the SQLite answer of a page from the static
// talvinor (the bytes every answer from a server must equal), and telling
// a whole failure page from a cut or mixed answer.
#include <map>
#include <string>
#include <vector>

#include "support/page_request.h"

namespace postgresql_test {

using testing_support::PageRequest;

// The fixture's folder (${PROJECT_BINARY_DIR}/postgresql): env, uri, tcp_uri.
std::string FixtureFolder();
// The path of a script of tests/postgresql.
std::string Script(const std::string& name);

struct TShellResult {
  int status = -1;     // the exit code, -1 when the shell did not exit
  std::string output;  // standard output and error together
};
// Runs command with sh -c.
TShellResult Shell(const std::string& command);
// command quoted for sh.
std::string Quoted(const std::string& text);
// Runs a command of the clusters' owner (nobody when the tests run as root,
// as cluster.sh does) from /tmp.
TShellResult AsOwner(const std::string& command);

// The shell lines NAME=value of an env file (cluster.sh, pgbouncer.sh).
std::map<std::string, std::string> ReadEnv(const std::string& path);

// One value of a statement run by psql as postgres on a cluster (its socket
// folder and port), "" when it fails (waiting at most 2 s to connect).
std::string AdminValue(const std::map<std::string, std::string>& cluster, const std::string& database,
                       const std::string& sql);

// The sample pages: the customer list, two customers' orders, the
// employee catalogue, the species page, a picture.
std::vector<PageRequest> SamplePages();
// The request's answer from the static talvinor over the installed SQLite
// sample.
std::string SqliteAnswer(const PageRequest& page);
// The request as a web server makes it, the alias DBDEMOS naming uri.
std::vector<std::pair<std::string, std::string>> RequestNaming(const PageRequest& page, const std::string& uri);

// A whole failure page: status 500, its length as announced, and the
// failure page's start and end with the page's path.
bool IsWholeFailurePage(const std::string& answer, const std::string& path_info);

}  // namespace postgresql_test
