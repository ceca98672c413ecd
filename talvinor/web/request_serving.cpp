/*
 * Serves one request inside a single try block and turns whatever escapes it into a failure
 * answer, written last, when unwinding has already destroyed the response and the request.
 */
#include "web/request_serving.h"

#include <exception>
#include <string>

#include "web/cgi_request.h"
#include "web/cgi_response.h"
#include "web/failure_answers.h"
#include "web/failure_log.h"
#include "web/web_application.h"

namespace talvinor {

void ServeRequest(TWebApplication& application, const TCGIEnvironment& environment, TInputChannel& input,
                  TOutputChannel& output, TOutputChannel* error_log, void (*after_read)()) noexcept {
  std::string kind;
  std::string message;
  try {
    // The response is built on the request, so it is made second and destroyed first.
    TCGIRequest request(environment, input, error_log);
    if (after_read != nullptr) after_read();
    TCGIResponse response(request, output);
    application.HandleRequest(request, response);
    // Success leaves here; both handlers fall through to the failure answer at the end.
    return;
  } catch (const std::exception& failure) {
    try {
      kind = FailureKind(failure);
      message = FailureMessage(failure);
    } catch (...) {
      // message is still empty here, since its assignment is the last step that can throw.
      kind = "EOutOfMemory";
    }
    if (error_log != nullptr) {
      try {
        LogFailure(*error_log, "process failure answer (" + kind + ")", environment.Variable("PATH_INFO"), message,
                   &failure);
      } catch (...) {
        // Out of memory for the line: the answer still goes out.
      }
    }
  } catch (...) {
    // An exception of another type carries no readable text, so message stays empty.
    kind = "Exception";
    if (error_log != nullptr) {
      try {
        LogFailure(*error_log, "process failure answer (Exception)", environment.Variable("PATH_INFO"), message,
                   nullptr);
      } catch (...) {
      }
    }
  }
  try {
    output.Write(ProcessFailureAnswer(kind, message));
  } catch (...) {
    // Out of memory even for the failure answer: nothing more can be said.
  }
}

}  // namespace talvinor
