#include "web/fastcgi_connection.h"

#include <fcgiapp.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace talvinor {
namespace {

// Whether an accept that failed with this error may be tried again at once:
// a connection lost before it was taken, an interrupted accept, or descriptors
// or memory short for a moment.
bool IsTransientAcceptFailure(int error) noexcept {
  return error == EINTR || error == ECONNABORTED || error == EPROTO || error == ECONNRESET || error == EMFILE ||
         error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// True when the listening socket is a unix socket.
bool ListensLocally(int listening) noexcept {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.ss_family == AF_UNIX;
}

// The outcome of an accept that failed with error.
TAcceptOutcome FailedAccept(int error) noexcept {
  if (error == EAGAIN || error == EWOULDBLOCK) return TAcceptOutcome::kNoneWaiting;
  if (IsTransientAcceptFailure(error)) return TAcceptOutcome::kTransientFailure;
  return TAcceptOutcome::kListenerFailed;
}

}  // namespace

struct TFastCGIConnections::TRecord {
  FCGX_Request request{};
};

TFastCGIConnections::TFastCGIConnections(int listening) : record_(std::make_unique<TRecord>()), listening_(listening) {
  // Accepted connections do not inherit the flag.
  const int flags = ::fcntl(listening, F_GETFL);
  if (flags >= 0) ::fcntl(listening, F_SETFL, flags | O_NONBLOCK);
  // The library, accepting a unix connection itself, waits a moment for its
  // first bytes and drops it when a signal ends that wait: a stop or reload
  // that came just then would lose a request that no other process gets.
  // Unix connections are therefore accepted here and handed to the library
  // open, as it takes a connection kept from the last request; its own
  // accepts go to a socket that listens to nothing and always fail, so that
  // a request it drops is never followed by an accept of its own.
  if (ListensLocally(listening)) unused_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  FCGX_InitRequest(&record_->request, unused_ >= 0 ? unused_ : listening, FCGI_FAIL_ACCEPT_ON_INTR);
  // The processes of a pool share one socket: each waits in an epoll set of
  // its own in which the socket is exclusive, so that a connection wakes one
  // idle process rather than all of them (each of which would then find
  // nothing to accept). The socket is put in the set at each wait
  // (WaitForConnection). A kernel without exclusive wake-ups gets a plain
  // ppoll.
  wait_set_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (wait_set_ >= 0 && !JoinWaiters()) {
    ::close(wait_set_);
    wait_set_ = -1;
  }
}

bool TFastCGIConnections::JoinWaiters() noexcept {
  // A connection wakes the first idle set among those the socket holds, in
  // the order they were put in. Put in once, the sets would keep the order
  // of the processes' start, and the first processes would take nearly
  // every connection while the last ones waited; put in anew before each
  // wait, the set goes last, and the process that has waited longest is
  // woken first, as a blocking accept's queue would wake it.
  ::epoll_ctl(wait_set_, EPOLL_CTL_DEL, listening_, nullptr);
  epoll_event wanted{};
  wanted.events = EPOLLIN | EPOLLEXCLUSIVE;
  wanted.data.fd = listening_;
  return ::epoll_ctl(wait_set_, EPOLL_CTL_ADD, listening_, &wanted) == 0;
}

TFastCGIConnections::~TFastCGIConnections() {
  FCGX_Finish_r(&record_->request);
  if (wait_set_ >= 0) ::close(wait_set_);
  if (unused_ >= 0) ::close(unused_);
}

TWaitOutcome TFastCGIConnections::WaitForConnection(int milliseconds) noexcept {
  if (wait_set_ >= 0 && !keeps_place_ && !JoinWaiters()) {
    ::close(wait_set_);
    wait_set_ = -1;
  }
  keeps_place_ = false;
  int count = 0;
  bool failed = false;
  if (wait_set_ >= 0) {
    epoll_event ready{};
    count = ::epoll_pwait(wait_set_, &ready, 1, milliseconds, nullptr);
    failed = count > 0 && (ready.events & (EPOLLERR | EPOLLHUP)) != 0;
  } else {
    pollfd listening{listening_, POLLIN, 0};
    const timespec limit{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    count = ::ppoll(&listening, 1, milliseconds < 0 ? nullptr : &limit, nullptr);
    failed = count > 0 && (listening.revents & (POLLERR | POLLNVAL)) != 0;
  }
  if (count < 0) return errno == EINTR ? TWaitOutcome::kWoken : TWaitOutcome::kListenerFailed;
  if (failed) return TWaitOutcome::kListenerFailed;
  if (count == 0 && milliseconds >= 0) {
    keeps_place_ = true;
    return TWaitOutcome::kIdle;
  }
  return TWaitOutcome::kWoken;
}

TAcceptOutcome TFastCGIConnections::Accept() noexcept {
  FCGX_Request& request = record_->request;
  const bool own_accept = unused_ >= 0;
  // A connection the server keeps open for its next request is still there.
  if (own_accept && request.ipcFd < 0) {
    const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return FailedAccept(errno);
    // Marked as kept, the open connection is read, not closed, when the
    // library begins the request.
    request.ipcFd = connection;
    request.keepConnection = 1;
  }
  const int result = FCGX_Accept_r(&request);
  if (result >= 0) return TAcceptOutcome::kAccepted;
  // The library closed the connection it was given: its request was not
  // whole, and the listening socket is as it was.
  if (own_accept) return TAcceptOutcome::kTransientFailure;
  return FailedAccept(-result);
}

char** TFastCGIConnections::Parameters() const noexcept { return record_->request.envp; }

FCGX_Stream* TFastCGIConnections::Body() const noexcept { return record_->request.in; }

FCGX_Stream* TFastCGIConnections::Answer() const noexcept { return record_->request.out; }

FCGX_Stream* TFastCGIConnections::Errors() const noexcept { return record_->request.err; }

void TFastCGIConnections::EndAnswer() noexcept {
  // In the order the library writes them when it finishes a request.
  FCGX_FClose(record_->request.err);
  FCGX_FClose(record_->request.out);
}

void TFastCGIConnections::Close() noexcept {
  // The library shuts the connection down for writing and waits for the
  // server to close its end before it closes its own, so that a server still
  // sending its request is not cut off. The wait also holds the process back
  // from its next connection until the server has taken in the answer: a
  // process that closed at once and went on would leave the server behind
  // with more answers than it can take in, and some clients waiting.
  FCGX_Finish_r(&record_->request);
}

const int* TFastCGIConnections::Descriptor() const noexcept { return &record_->request.ipcFd; }

}  // namespace talvinor
