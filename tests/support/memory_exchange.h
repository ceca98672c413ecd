#pragma once
// One request and its response over channels held in memory, for the tests
// that run the request, the response, the dispatcher and the web module
// in-process.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "support/memory_channels.h"
#include "web/cgi_request.h"
#include "web/cgi_response.h"

namespace talvinor {

// The environment and the body are given before the request is made, since
// the request reads its body (CONTENT_LENGTH bytes of it) when it is made.
// The answer is collected in output, the request's error log in error_log.
struct TMemoryExchange {
  using Variables = std::vector<std::pair<std::string, std::string>>;
  TMemoryExchange(std::initializer_list<std::pair<std::string, std::string>> variables = {}, std::string body = "")
      : environment(Variables(variables)), input(std::move(body)) {}
  explicit TMemoryExchange(const Variables& variables, std::string body = "")
      : environment(variables), input(std::move(body)) {}
  TMemoryExchange(const TMemoryExchange&) = delete;
  TMemoryExchange& operator=(const TMemoryExchange&) = delete;

  TEnvironmentList environment;
  TBytesInput input;
  TBytesOutput error_log;
  TCGIRequest request{environment, input, &error_log};
  TBytesOutput output;
  TCGIResponse response{request, output};
};

}  // namespace talvinor
