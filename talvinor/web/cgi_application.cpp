// The application of a CGI program (web_application.h): where the process
// chooses how its requests come, one over its environment and standard
// streams, or many on a FastCGI listening socket.
#include <unistd.h>  // environ

#include <csignal>

#include "web/fastcgi_application.h"
#include "web/request_serving.h"
#include "web/web_application.h"

namespace talvinor {

constinit TCGIApplication Application;

void TCGIApplication::Run() noexcept {
  if (StartedAsFastCGI()) {
    ServeFastCGI(*this);
    return;
  }
  std::signal(SIGPIPE, SIG_IGN);
  const TProcessEnvironment environment;
  TStandardInput input;
  TStandardOutput output;
  TStandardError error_log;
  if (VariablesProc != nullptr) VariablesProc(environ, error_log);
  Run(environment, input, output, &error_log);
}

void TCGIApplication::Run(const TCGIEnvironment& environment, TInputChannel& input, TOutputChannel& output,
                          TOutputChannel* error_log) noexcept {
  ServeRequest(*this, environment, input, output, error_log, RequestReadProc);
}

}  // namespace talvinor
