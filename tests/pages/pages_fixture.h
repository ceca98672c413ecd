#pragma once
// Whole-program tests of the data pages: the installed talvinor run over a
// small database of our own, its whole answer compared byte for byte.
#include <string>
#include <utility>
#include <vector>

#include "support/page_request.h"
#include "support/run_cgi.h"

namespace pages_test {

using testing_support::PageRequest;
using testing_support::Variables;

// The tables of support/sample_tables.h; kCustomerTable comes with its
// index, kAllTables is every table.
extern const std::string kCustomerTable;
extern const std::string kOrdersTable;
extern const std::string kEmployeeTable;
extern const std::string kBioLifeTable;
extern const std::string kAllTables;

// The request of page (support/page_request.h) with the alias variable
// TALVINOR_ALIAS_DBDEMOS pointing at database (none when empty) before the
// page's extra variables, which may replace it.
testing_support::CgiRequest MakeRequest(const std::string& database, const PageRequest& page);

// Serves the request with the installed program; expects exit code 0 and returns the output.
std::string Serve(const std::string& database, const PageRequest& page);

// A whole answer: the Status line, Content-Type, Content-Length (when the
// body is not empty), "Content:", the empty line, the body.
std::string Answer(const std::string& status, const std::string& body, const std::string& content_type = "text/html");
// The dispatch failure answer, with message and path info as they appear
// in the page (already escaped).
std::string FailureAnswer(const std::string& message, const std::string& path_info,
                          const std::string& content_type = "text/html");

// The Content-Type of an HTML answer whose bytes are UTF-8 beyond ASCII.
inline const std::string kUTF8HTML = "text/html; charset=utf-8";

// Whether the system has the locale name (de_DE.UTF-8, say): a test that
// needs it skips without it.
bool HasLocale(const char* name);

// bytes as an SQL blob literal X'..'.
std::string Blob(const std::string& bytes);
// SQL text literal: quotes doubled.
std::string Text(const std::string& text);

// Runs a shell command with input on its standard input; returns its
// standard output.
std::string Filter(const std::string& command, const std::string& input);

}  // namespace pages_test
