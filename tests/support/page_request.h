#pragma once
// The requests that the whole-program tests send to the installed talvinor,
// built as a web server builds them.
#include <string>
#include <utility>
#include <vector>

#include "support/run_cgi.h"

namespace testing_support {

using Variables = std::vector<std::pair<std::string, std::string>>;

// The script name under which the tests' requests reach talvinor.
inline constexpr char kScript[] = "/cgi-bin/talvinor";

// Gives every variable of extra its value in env: each variable of that name
// takes it; a name env lacks is appended.
void SetVariables(Variables& env, const Variables& extra);

// A request as a web server makes it: GATEWAY_INTERFACE, SERVER_PROTOCOL
// HTTP/1.1, REQUEST_METHOD, SCRIPT_NAME kScript, PATH_INFO and QUERY_STRING,
// CONTENT_LENGTH when there is a body, then extra (SetVariables).
struct PageRequest {
  std::string path;
  std::string query = "";
  std::string method = "GET";
  std::string body = "";
  Variables extra = {};
};
CgiRequest MakeRequest(const PageRequest& page);

}  // namespace testing_support
