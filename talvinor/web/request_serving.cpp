#include "web/request_serving.h"

#include <exception>
#include <string>

#include "web/cgi_request.h"
#include "web/cgi_response.h"
#include "web/failure_answers.h"
#include "web/web_application.h"

namespace talvinor {

void ServeRequest(TWebApplication& application, const TCGIEnvironment& environment, TInputChannel& input,
                  TOutputChannel& output, void (*after_read)()) noexcept {
  std::string kind;
  std::string message;
  try {
    TCGIRequest request(environment, input);
    if (after_read != nullptr) after_read();
    TCGIResponse response(request, output);
    application.HandleRequest(request, response);
    return;
  } catch (const std::exception& failure) {
    try {
      kind = FailureKind(failure);
      message = FailureMessage(failure);
    } catch (...) {
      kind = "EOutOfMemory";
    }
  } catch (...) {
    kind = "Exception";
  }
  try {
    output.Write(ProcessFailureAnswer(kind, message));
  } catch (...) {
    // Out of memory even for the failure answer: nothing more can be said.
  }
}

}  // namespace talvinor
