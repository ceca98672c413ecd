#include "web/fastcgi_application.h"

#include <fcgiapp.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "web/adopted_variables.h"
#include "web/fastcgi_channels.h"
#include "web/fastcgi_connection.h"
#include "web/request_serving.h"
#include "web/web_application.h"

namespace talvinor {
namespace {

// Heap blocks of this size or more are mapped of their own; free heap top
// beyond this is given back to the system.
constexpr int kLargeBlocksMappedFrom = 1 << 20;
constexpr int kKeptHeapTop = 4 << 20;
// A request with more parameters than this leaves its freed heap to the
// system: a few thousand small blocks, spread through the heap, that the kept
// heap top would otherwise hold.
constexpr std::size_t kManyParameters = 1000;

std::size_t CountOf(const char* const* params) noexcept {
  std::size_t count = 0;
  for (const char* const* param = params; param != nullptr && *param != nullptr; ++param) ++count;
  return count;
}

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void RequestStop(int) { stop_requested = 1; }

// A ppoll that finds a connection ready returns without delivering a signal
// that came meanwhile, so under steady load the handler may never run: the
// blocked signals are looked at before each wait as well.
bool StopPending() noexcept {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGUSR1) == 1;
}

bool StopRequested() noexcept { return stop_requested != 0 || StopPending(); }

// Sets the process up for serving many requests; returns the signal mask to
// wait for connections under (the stop signals let through).
sigset_t StartServing() noexcept {
  // The heap a request grows is kept for the next: by default the C library
  // gives the free top of the heap back at the end of each request that grew
  // it by more than 128 KiB (a picture grows it by 380 KiB) and the next
  // request faults the same pages in anew, zeroed, about 70 of them. Blocks
  // of 1 MiB or more still come from the system and go back when freed, so
  // that one request with a large body leaves no large heap behind.
  ::mallopt(M_MMAP_THRESHOLD, kLargeBlocksMappedFrom);
  ::mallopt(M_TRIM_THRESHOLD, kKeptHeapTop);
  // The library sets handlers of its own for SIGPIPE and SIGUSR1 (its
  // SIGUSR1 makes every later read fail); these replace them. The stop
  // signals are blocked except while waiting for a connection: a request is
  // never cut short (the library takes an interrupted read for a broken
  // connection), and a signal that comes meanwhile is taken at the next wait.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = RequestStop;
  sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGUSR1, &stop, nullptr);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGUSR1);
  sigset_t waiting;
  ::sigprocmask(SIG_BLOCK, &stop_signals, &waiting);
  sigdelset(&waiting, SIGTERM);
  sigdelset(&waiting, SIGUSR1);
  return waiting;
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

}  // namespace

bool StartedAsFastCGI() noexcept {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  errno = 0;
  return ::getpeername(STDIN_FILENO, reinterpret_cast<sockaddr*>(&address), &length) != 0 && errno == ENOTCONN;
}

void ServeFastCGI(TWebApplication& application) noexcept {
  if (FCGX_Init() != 0) return;
  const sigset_t waiting = StartServing();
  TFastCGIConnections connections(STDIN_FILENO);
  if (application.ListeningProc != nullptr) {
    try {
      application.ListeningProc();
    } catch (...) {
      return;
    }
  }
  TAdoptedVariables adopted(application.AdoptedVariables);
  // A connection is accepted before any wait: under load one is usually
  // there already, and the process waits only when none is.
  while (!StopRequested()) {
    switch (connections.Accept()) {
      case TAcceptOutcome::kAccepted: break;
      case TAcceptOutcome::kNoneWaiting:
        if (!connections.WaitForConnection(waiting)) return;
        continue;
      case TAcceptOutcome::kTransientFailure: continue;
      case TAcceptOutcome::kListenerFailed: return;
    }
    const std::size_t parameters = CountOf(connections.Parameters());
    AdoptVariables(adopted, connections.Parameters());
    {
      const TFastCGIEnvironment environment(connections.Parameters());
      TFastCGIInput input(connections.Body());
      TFastCGIOutput output(connections.Answer());
      ServeRequest(application, environment, input, output, nullptr);
    }
    application.ReleaseWebModule();
    // Before the request ends: a client that has its whole answer may count
    // on the process holding nothing for it any more (a lock on a file).
    if (application.RequestDoneProc != nullptr) application.RequestDoneProc();
    connections.EndAnswer();
    connections.Close(false);
    adopted.EndRequest();
    if (parameters > kManyParameters) ::malloc_trim(0);
  }
}

}  // namespace talvinor
