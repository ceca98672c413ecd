/*
 * Takes the process from its start to its answer: Run chooses between the FastCGI service and a
 * single CGI request, RunRequest builds the request and response, and HandleRequest passes them to
 * the module. The module class must be registered before the first request is handled. Failures
 * travel up as exceptions as far as RunRequest, which turns them into an answer.
 */
#include "web/web_application.h"

#include <csignal>

#include "base/exceptions.h"
#include "web/cgi_request.h"
#include "web/cgi_response.h"
#include "web/failure_answers.h"
#include "web/fastcgi_application.h"

namespace talvinor {

// Initialised at compile time, so constructors of static objects in other source files can already
// register a class with it, whatever order they run in.
constinit TCGIApplication Application;

void TWebApplication::Initialize() {
  if (InitProc != nullptr) InitProc();
}

void TWebApplication::RegisterWebModuleClass(const TWebModuleClass& module_class) {
  if (module_class_ != nullptr && module_class_ != &module_class) {
    throw EWebModuleError("Only one data module per application");
  }
  module_class_ = &module_class;
}

void TWebApplication::HandleRequest(TWebRequest& request, TWebResponse& response) {
  if (!module_) {
    if (module_class_ == nullptr) throw EWebModuleError("No web module class is registered");
    module_ = module_class_->Create();
  }
  if (module_->DispatchAction(request, response) && !response.Sent()) response.SendResponse();
}

void TCGIApplication::Run() noexcept {
  if (StartedAsFastCGI()) {
    ServeFastCGI(*this);
    return;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const TProcessEnvironment environment;
  TStandardInput input;
  TStandardOutput output;
  Run(environment, input, output);
}

void TCGIApplication::Run(const TCGIEnvironment& environment, TInputChannel& input, TOutputChannel& output) noexcept {
  RunRequest(environment, input, output, RequestReadProc);
}

void TCGIApplication::RunRequest(const TCGIEnvironment& environment, TInputChannel& input, TOutputChannel& output,
                                 void (*after_read)()) noexcept {
  // Declared outside the try block because the answer is written after it, when unwinding has
  // already destroyed the request and the response.
  std::string kind;
  std::string message;
  try {
    // The response borrows the request, so the request is made first and destroyed last.
    TCGIRequest request(environment, input);
    if (after_read != nullptr) after_read();
    TCGIResponse response(request, output);
    HandleRequest(request, response);
    return;
  } catch (const std::exception& failure) {
    // Building these texts can itself throw, and an exception leaving this noexcept function would
    // end the process. If that happens, the fixed kind replaces whatever was stored.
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
