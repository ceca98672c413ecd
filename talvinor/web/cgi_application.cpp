// The application of a CGI program (web_application.h): where the process
// chooses how its requests come, one over its environment and standard
// streams, or many on a FastCGI listening socket.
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
  Run(environment, input, output);
}

void TCGIApplication::Run(const TCGIEnvironment& environment, TInputChannel& input, TOutputChannel& output) noexcept {
  ServeRequest(*this, environment, input, output, RequestReadProc);
}

}  // namespace talvinor
