/*
 * Turns a PageRequest into the environment and body that a CGI program is run with. The extra
 * variables go in last, so a test can override a standard one.
 */
#include "support/page_request.h"

namespace testing_support {

void SetVariables(Variables& env, const Variables& extra) {
  for (const auto& [name, value] : extra) {
    bool replaced = false;
    for (auto& [old_name, old_value] : env) {
      // The walk goes on after a match: a name that env holds twice takes the value in both
      // places.
      if (old_name == name) {
        old_value = value;
        replaced = true;
      }
    }
    if (!replaced) env.emplace_back(name, value);
  }
}

CgiRequest MakeRequest(const PageRequest& page) {
  CgiRequest request;
  request.env = {{"GATEWAY_INTERFACE", "CGI/1.1"}, {"SERVER_PROTOCOL", "HTTP/1.1"}, {"REQUEST_METHOD", page.method},
                 {"SCRIPT_NAME", kScript},         {"PATH_INFO", page.path},        {"QUERY_STRING", page.query}};
  if (!page.body.empty()) request.env.emplace_back("CONTENT_LENGTH", std::to_string(page.body.size()));
  SetVariables(request.env, page.extra);
  request.body = page.body;
  return request;
}

}  // namespace testing_support
