#pragma once
// Whole-program tests of the data pages: the installed talvinor run over a
// small database of our own, its whole answer compared byte for byte.
#include <string>
#include <utility>
#include <vector>

#include "support/run_cgi.h"

namespace pages_test {

using Variables = std::vector<std::pair<std::string, std::string>>;

// The tables as the sample database declares them, with only the columns
// these tests need; each test inserts its own rows.
extern const std::string kCustomerTable;
extern const std::string kOrdersTable;
extern const std::string kEmployeeTable;
extern const std::string kBioLifeTable;
extern const std::string kAllTables;

inline constexpr char kScript[] = "/cgi-bin/talvinor";

// A request as a web server makes it: SERVER_PROTOCOL, REQUEST_METHOD,
// SCRIPT_NAME, PATH_INFO and QUERY_STRING, CONTENT_LENGTH when there is a
// body, and the alias variable pointing at database (none when empty). extra
// replaces or adds variables.
struct PageRequest {
  std::string path;
  std::string query = "";
  std::string method = "GET";
  std::string body = "";
  Variables extra = {};
};
testing_support::CgiRequest MakeRequest(const std::string& database, const PageRequest& page);

// Serves the request with the installed program; expects exit code 0 and returns the output.
std::string Serve(const std::string& database, const PageRequest& page);

// A whole answer: the Status line, Content-Type, Content-Length (when the
// body is not empty), "Content:", the empty line, the body.
std::string Answer(const std::string& status, const std::string& body, const std::string& content_type = "text/html");
// The dispatch failure answer, with message and path info as they appear
// in the page (already escaped).
std::string FailureAnswer(const std::string& message, const std::string& path_info);

// CR LF after every line.
std::string Lines(const std::vector<std::string>& lines);

// bytes as an SQL blob literal X'..'.
std::string Blob(const std::string& bytes);
// SQL text literal: quotes doubled.
std::string Text(const std::string& text);

// Runs a shell command with input on its standard input; returns its
// standard output.
std::string Filter(const std::string& command, const std::string& input);

}  // namespace pages_test
