#include "web/fastcgi_application.h"

#include <fcgiapp.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "web/adopted_variables.h"
#include "web/cgi_channels.h"
#include "web/web_application.h"

namespace talvinor {
namespace {

// The library counts bytes in int.
int ClampedCount(std::size_t count) noexcept {
  constexpr auto kMost = static_cast<std::size_t>(std::numeric_limits<int>::max());
  return static_cast<int>(count < kMost ? count : kMost);
}

// The request's parameters, split into names and values once: a page looks
// some of them up for every row it writes.
class TFastCGIEnvironment final : public TCGIEnvironment {
 public:
  explicit TFastCGIEnvironment(FCGX_ParamArray params) {
    for (char** param = params; param != nullptr && *param != nullptr; ++param) {
      const std::string_view text(*param);
      const std::size_t equals = text.find('=');
      if (equals != std::string_view::npos) variables_.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
  }
  // The first parameter of the name counts, as for the library's lookup.
  std::string Variable(std::string_view name) const override {
    for (const auto& [variable, value] : variables_) {
      if (variable == name) return std::string(value);
    }
    return {};
  }

 private:
  // Views into the library's parameter array, which outlives the request.
  std::vector<std::pair<std::string_view, std::string_view>> variables_;
};

// The request's body as the server sends it.
class TFastCGIInput final : public TInputChannel {
 public:
  explicit TFastCGIInput(FCGX_Stream* stream) : stream_(stream) {}
  std::size_t Read(void* buffer, std::size_t count) override {
    const int n = FCGX_GetStr(static_cast<char*>(buffer), ClampedCount(count), stream_);
    if (n <= 0 && FCGX_GetError(stream_) != 0) throw EReadError("Stream read error");
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }

 private:
  FCGX_Stream* stream_;
};

// The answer, buffered by the library and sent in its records.
class TFastCGIOutput final : public TOutputChannel {
 public:
  explicit TFastCGIOutput(FCGX_Stream* stream) : stream_(stream) {}
  void Write(std::string_view bytes) noexcept override {
    while (!bytes.empty()) {
      const int count = ClampedCount(bytes.size());
      // A client that has gone away ends the answer quietly, as in CGI.
      if (FCGX_PutStr(bytes.data(), count, stream_) != count) return;
      bytes.remove_prefix(static_cast<std::size_t>(count));
    }
  }

 private:
  FCGX_Stream* stream_;
};

// Heap blocks of this size or more are mapped of their own; free heap top
// beyond this is given back to the system.
constexpr int kOwnMappingFrom = 1 << 20;
constexpr int kKeptHeapTop = 4 << 20;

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

// Owns the library's record of the request being served.
class TAcceptedRequest {
 public:
  TAcceptedRequest() { FCGX_InitRequest(&request_, 0, FCGI_FAIL_ACCEPT_ON_INTR); }
  TAcceptedRequest(const TAcceptedRequest&) = delete;
  TAcceptedRequest& operator=(const TAcceptedRequest&) = delete;
  ~TAcceptedRequest() { FCGX_Finish_r(&request_); }
  FCGX_Request& Get() noexcept { return request_; }

 private:
  FCGX_Request request_{};
};

// Whether an accept that failed with this error may be tried again.
bool PassingFailure(int error) noexcept {
  return error == EINTR || error == ECONNABORTED || error == EPROTO || error == ECONNRESET || error == EMFILE ||
         error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Waits for a connection on the listening socket with the stop signals let
// through. The processes of a pool share one socket: each waits in an epoll
// set of its own in which the socket is exclusive, so that a connection wakes
// one idle process rather than all of them (each of which would then find
// nothing to accept). A kernel without exclusive wake-ups gets a plain ppoll.
class TConnectionWait {
 public:
  explicit TConnectionWait(int listening) : listening_(listening) {
    set_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (set_ < 0) return;
    epoll_event wanted{};
    wanted.events = EPOLLIN | EPOLLEXCLUSIVE;
    wanted.data.fd = listening;
    if (::epoll_ctl(set_, EPOLL_CTL_ADD, listening, &wanted) != 0) {
      ::close(set_);
      set_ = -1;
    }
  }
  TConnectionWait(const TConnectionWait&) = delete;
  TConnectionWait& operator=(const TConnectionWait&) = delete;
  ~TConnectionWait() {
    if (set_ >= 0) ::close(set_);
  }

  // Returns once a connection may be there or a signal came (true), or when
  // the listening socket fails (false).
  bool Wait(const sigset_t& letting_through) const noexcept {
    if (set_ >= 0) {
      epoll_event ready{};
      const int count = ::epoll_pwait(set_, &ready, 1, -1, &letting_through);
      if (count < 0) return errno == EINTR;
      return count == 0 || (ready.events & (EPOLLERR | EPOLLHUP)) == 0;
    }
    pollfd listening{listening_, POLLIN, 0};
    const int count = ::ppoll(&listening, 1, nullptr, &letting_through);
    if (count < 0) return errno == EINTR;
    return (listening.revents & (POLLERR | POLLNVAL)) == 0;
  }

 private:
  int listening_;
  int set_ = -1;
};

// True when the listening socket is a unix socket: closing one of its
// connections with nothing left unread loses nothing that was sent.
bool ListensLocally(int listening) noexcept {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX;
}

// Reads what the page left of the request's body, at most a few blocks;
// true when the body has been read to its end. Usually nothing is left and
// the end is already in the library's buffer.
bool ReadRestOfBody(FCGX_Stream* in) noexcept {
  constexpr int kBlock = 4096;
  constexpr int kMostBlocks = 16;
  char scratch[kBlock];
  for (int block = 0; block < kMostBlocks; ++block) {
    const int count = FCGX_GetStr(scratch, kBlock, in);
    if (FCGX_GetError(in) != 0) return false;
    if (count < kBlock) return FCGX_HasSeenEOF(in) == EOF;
  }
  return false;
}

// Sends the end of the answer and closes the connection. The library shuts
// a connection down and then waits for the server to close its end before it
// closes its own, so that a server still sending its request is not cut off
// (it would take the request for failed). On a unix socket whose request
// has been read to its end nothing can be cut off, and the wait, a round
// trip to the server for every request during which the process serves no
// one, is left out: the answer's last records are written first, in the
// order the library writes them, then the connection is closed.
void FinishRequest(FCGX_Request& request, bool local) noexcept {
  if (local && request.in != nullptr) {
    FCGX_FClose(request.err);
    FCGX_FClose(request.out);
    if (ReadRestOfBody(request.in)) FCGX_Detach(&request);
  }
  FCGX_Finish_r(&request);
}

}  // namespace

bool StartedAsFastCGI() noexcept {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  errno = 0;
  return ::getpeername(STDIN_FILENO, reinterpret_cast<sockaddr*>(&address), &length) != 0 && errno == ENOTCONN;
}

void ServeFastCGI(TCGIApplication& application) noexcept {
  if (FCGX_Init() != 0) return;
  // The heap a request grows is kept for the next: by default the C library
  // gives the free top of the heap back at the end of each request that grew
  // it by more than 128 KiB (a picture grows it by 380 KiB) and the next
  // request faults the same pages in anew, zeroed, about 70 of them. Blocks
  // of 1 MiB or more still come from the system and go back when freed, so
  // that one request with a large body leaves no large heap behind.
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingFrom);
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

  // Accepting never blocks: when another process of the pool took the
  // connection that woke this one, it goes back to waiting, where a stop
  // signal reaches it. Accepted connections do not inherit the flag.
  const int flags = ::fcntl(STDIN_FILENO, F_GETFL);
  if (flags >= 0) ::fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK);
  const bool local = ListensLocally(STDIN_FILENO);
  const TConnectionWait connection_wait(STDIN_FILENO);

  if (application.ListeningProc != nullptr) {
    try {
      application.ListeningProc();
    } catch (...) {
      // A process that cannot be made safe to serve serves nothing.
      return;
    }
  }

  TAdoptedVariables adopted;
  TAcceptedRequest accepted;
  FCGX_Request& request = accepted.Get();
  // A connection is accepted before any wait: under load one is usually
  // there already, and the process waits only when none is.
  while (stop_requested == 0 && !StopPending()) {
    const int accept_result = FCGX_Accept_r(&request);
    if (accept_result == -EAGAIN || accept_result == -EWOULDBLOCK) {
      if (!connection_wait.Wait(waiting)) return;
      continue;
    }
    if (accept_result < 0) {
      if (PassingFailure(-accept_result)) continue;
      return;
    }
    try {
      adopted.Adopt(request.envp);
    } catch (...) {
      // Out of memory while adopting: the request runs with the process's
      // own values rather than with any of an earlier request.
      adopted.Restore();
    }
    const TFastCGIEnvironment environment(request.envp);
    TFastCGIInput input(request.in);
    TFastCGIOutput output(request.out);
    application.RunRequest(environment, input, output, nullptr);
    application.ReleaseWebModule();
    // Before the request ends: a client that has its whole answer may count
    // on the process holding nothing for it any more (a lock on a file).
    if (application.RequestDoneProc != nullptr) application.RequestDoneProc();
    FinishRequest(request, local);
  }
}

}  // namespace talvinor
