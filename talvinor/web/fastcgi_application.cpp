#include "web/fastcgi_application.h"

#include <fcgiapp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "web/adopted_variables.h"
#include "web/fastcgi_channels.h"
#include "web/fastcgi_connection.h"
#include "web/fastcgi_signals.h"
#include "web/request_serving.h"
#include "web/serving_heap.h"
#include "web/web_application.h"

namespace talvinor {
namespace {

// A request with more parameters than this leaves its freed heap to the
// system: a few thousand small blocks, spread through the heap, that the kept
// heap top would otherwise hold.
constexpr std::size_t kManyParameters = 1000;

std::size_t CountOf(const char* const* params) noexcept {
  std::size_t count = 0;
  for (const char* const* param = params; param != nullptr && *param != nullptr; ++param) ++count;
  return count;
}

// Gives the process variables the request's values; out of memory, the
// request runs with the process's own values rather than with any of an
// earlier request.
void AdoptVariables(TAdoptedVariables& adopted, const char* const* params) noexcept {
  try {
    adopted.Adopt(params);
  } catch (...) {
    adopted.Restore();
  }
}

// The life of an accepted request, from its parameters to the close of its
// connection (the steps of fastcgi_application.h), within its deadline.
void ServeAccepted(TWebApplication& application, TFastCGIConnections& connections,
                   TAdoptedVariables& adopted) noexcept {
  const std::size_t parameters = CountOf(connections.Parameters());
  if (application.VariablesProc != nullptr) {
    TFastCGIOutput error_log(connections.Errors());
    application.VariablesProc(connections.Parameters(), error_log);
  }
  AdoptVariables(adopted, connections.Parameters());
  {
    const TFastCGIEnvironment environment(connections.Parameters());
    TFastCGIInput input(connections.Body());
    TFastCGIOutput output(connections.Answer());
    TFastCGIOutput error_log(connections.Errors());
    ServeRequest(application, environment, input, output, &error_log, nullptr);
  }
  application.ReleaseWebModule();
  // Before the request ends: a client that has its whole answer may count on
  // the process holding nothing for it any more (a lock on a file).
  if (application.RequestDoneProc != nullptr) application.RequestDoneProc();
  connections.EndAnswer();
  connections.Close();
  adopted.EndRequest();
  if (parameters > kManyParameters) GiveBackFreeHeap();
}

}  // namespace

bool StartedAsFastCGI() noexcept {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  errno = 0;
  return ::getpeername(STDIN_FILENO, reinterpret_cast<sockaddr*>(&address), &length) != 0 && errno == ENOTCONN;
}

void ServeFastCGI(TWebApplication& application) noexcept {
  if (FCGX_Init() != 0) return;
  KeepHeapBetweenRequests();
  TFastCGIConnections connections(STDIN_FILENO);
  const TServingSignals signals(connections.Descriptor());
  if (application.VariablesProc != nullptr) {
    TStandardError error_log;
    application.VariablesProc(environ, error_log);
  }
  if (application.ListeningProc != nullptr) {
    try {
      application.ListeningProc();
    } catch (...) {
      return;
    }
  }
  TAdoptedVariables adopted(application.AdoptedVariables);
  // The heap has been given back since the last request.
  bool heap_given_back = false;
  // A connection is accepted before any wait: under load one is usually
  // there already, and the process waits only when none is. Once it has
  // waited a while for nothing, it gives its free heap back and waits on
  // without end; a stop signal that comes meanwhile is seen before that wait.
  while (!TServingSignals::StopRequested()) {
    TServingSignals::BeginRequest();
    const TAcceptOutcome accepted = connections.Accept();
    if (accepted == TAcceptOutcome::kAccepted) {
      ServeAccepted(application, connections, adopted);
      heap_given_back = false;
      continue;
    }
    TServingSignals::EndRequest();
    if (accepted == TAcceptOutcome::kListenerFailed) return;
    if (accepted != TAcceptOutcome::kNoneWaiting || TServingSignals::StopRequested()) continue;
    const TWaitOutcome waited =
        connections.WaitForConnection(heap_given_back ? -1 : IdleMillisecondsBeforeHeapReturn());
    if (waited == TWaitOutcome::kListenerFailed) return;
    if (waited == TWaitOutcome::kIdle) {
      GiveBackFreeHeap();
      heap_given_back = true;
    }
  }
}

}  // namespace talvinor
