#pragma once
// The process's side of its FastCGI connections, one at a time: waiting until
// one comes on the listening socket, accepting it with its request's
// parameters, and ending it once the answer is written. The FastCGI
// library's request record stays inside fastcgi_connection.cpp.
#include <memory>

struct FCGX_Request;
struct FCGX_Stream;

namespace talvinor {

// How an accept went.
enum class TAcceptOutcome {
  // A request came: its parameters and streams are there until End.
  kAccepted,
  // No connection was waiting: another process of the pool took the one that
  // woke this one, or it was dropped before its request was read.
  kNoneWaiting,
  // The connection was lost before it could be taken, or the system ran
  // short of descriptors or memory for a moment: the next accept may work.
  kTransientFailure,
  // The listening socket itself failed: nothing more will come.
  kListenerFailed,
};

// How a wait for a connection ended.
enum class TWaitOutcome {
  kWoken,
  kIdle,
  kListenerFailed,
};

// The connections that come on one listening socket, which the library must
// have been initialised for. Not copyable.
class TFastCGIConnections {
 public:
  // Switches listening to accepts that never block: when another process of
  // the pool took the connection that woke this one, this one goes back to
  // waiting, where a stop signal reaches it.
  explicit TFastCGIConnections(int listening);
  TFastCGIConnections(const TFastCGIConnections&) = delete;
  TFastCGIConnections& operator=(const TFastCGIConnections&) = delete;
  // Closes a connection still open and the wait's own descriptor.
  ~TFastCGIConnections();

  // Waits at most milliseconds (without end when negative) and returns
  // kWoken once a connection may be there or a signal came, kIdle when the
  // time ran out, kListenerFailed when the listening socket fails. Of the
  // pool's idle processes, the one that has waited longest is woken first; a
  // process whose wait ran out keeps its place for the next wait.
  TWaitOutcome WaitForConnection(int milliseconds) noexcept;

  // Accepts a connection and reads its request's parameters; the previous
  // connection must have been ended.
  TAcceptOutcome Accept() noexcept;

  // The accepted request's parameters ("NAME=VALUE", null-terminated), body,
  // answer and error streams (the error stream goes to the server's error
  // log), valid from an accept that gave kAccepted until End.
  char** Parameters() const noexcept;
  FCGX_Stream* Body() const noexcept;
  FCGX_Stream* Answer() const noexcept;
  FCGX_Stream* Errors() const noexcept;

  // Sends the last records of the answer; nothing is read.
  void EndAnswer() noexcept;
  // Closes the connection after EndAnswer, once the server has closed its
  // end: the connection is kept open until the server has sent the whole
  // request (a server whose sending fails takes the request for failed,
  // whatever the answer) and taken in the answer, or until it is shut for
  // reading.
  void Close() noexcept;

  // Where the library keeps the descriptor of the connection it accepts and
  // reads (negative while there is none), for the read deadline to shut it;
  // valid as long as this object.
  const int* Descriptor() const noexcept;

 private:
  struct TRecord;
  // Puts the listening socket, exclusive, last among the wait sets it wakes;
  // false when the kernel refuses it.
  bool JoinWaiters() noexcept;

  std::unique_ptr<TRecord> record_;
  int listening_;
  // The epoll set the process waits in, or -1 when the kernel gave none.
  int wait_set_ = -1;
  // The last wait ran out: the set is still where it was among the waiters.
  bool keeps_place_ = false;
  // For a unix listening socket, which this class accepts on itself: the
  // socket, listening to nothing, that the library is given in its place;
  // -1 otherwise.
  int unused_ = -1;
};

}  // namespace talvinor
