/*
 * Looks up request fields in the borrowed environment and has the body read during construction.
 */
#include "web/cgi_request.h"

namespace talvinor {

TCGIRequest::TCGIRequest(const TCGIEnvironment& environment, TInputChannel& input, TOutputChannel* error_log)
    : TWebRequest(error_log), environment_(environment), input_(input) {
  // Runs in this constructor's body because a virtual call made from the base constructor would
  // not reach ReadClient here.
  ReadContent();
}

std::string TCGIRequest::GetFieldByName(std::string_view name) const {
  std::string value = environment_.Variable(name);
  if (!value.empty()) return value;
  constexpr std::string_view kPrefix = "HTTP_";
  if (name.starts_with(kPrefix)) return environment_.Variable(name.substr(kPrefix.size()));
  std::string other_name(kPrefix);
  other_name += name;
  return environment_.Variable(other_name);
}

}  // namespace talvinor
