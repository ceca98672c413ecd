#include "talvinor_request.h"

#include "fuzz_check.h"
#include "main.h"
#include "support/memory_channels.h"
#include "web/cgi_channels.h"
#include "web/web_application.h"

namespace fuzz {

namespace {

// A CGI variable by the request's rule: the first pair of the name, or, when
// that is absent or empty, the first of the name with "HTTP_" in front.
std::string Variable(const std::vector<std::pair<std::string, std::string>>& environment, const std::string& name) {
  for (const std::string& tried : {name, "HTTP_" + name}) {
    for (const auto& [variable, value] : environment) {
      if (variable != tried) continue;
      if (!value.empty()) return value;
      break;
    }
  }
  return "";
}

}  // namespace

TAnswer ServeTalvinor(std::vector<std::pair<std::string, std::string>> environment, std::string body) {
  TAnswer answer;
  answer.WithHeader = !Variable(environment, "SERVER_PROTOCOL").empty();
  talvinor::TCGIApplication application;
  application.RegisterWebModuleClass<talvinor::TCustomerInfoModule>();
  const talvinor::TEnvironmentList variables(std::move(environment));
  talvinor::TBytesInput input(std::move(body));
  talvinor::TBytesOutput output;
  application.Run(variables, input, output);
  answer.Bytes = output.Bytes();
  if (answer.WithHeader) CheckAnswer(answer.Bytes, true);
  return answer;
}

}  // namespace fuzz
