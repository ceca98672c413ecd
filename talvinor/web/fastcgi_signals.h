#pragma once
// The signals of a process that serves many requests (FastCGI): the stop
// signals, SIGTERM and SIGUSR1, the reload signal, SIGHUP, and the alarm of
// the read deadline.
//
// A request is read within a deadline: from the accept of its connection,
// its parameters, its body and what its connection's end reads (the rest of
// the body, the server's close) may take at most the process's read deadline
// (TALVINOR_FASTCGI_READ_SECONDS of the process environment, 10 s by
// default; never a request's parameter). When it passes, the connection is
// shut for reading: the read under way, and every read after it, finds the
// end of the input, the request fails as one cut short, its connection is
// closed and the next one served. What the page writes is not touched.
//
// A stop signal ends the loop once the request in hand is answered; it
// leaves the request's reading a second at most, so that a request whose
// bytes are coming is still answered and a stalled one holds the process no
// longer. The reload signal ends the loop the same way but never cuts the
// request in hand: its reading keeps its whole deadline. A process cannot
// start itself anew (its confinement refuses exec), so a reload is an exit
// with status 0 that the process's supervisor answers with a new process. The signals are taken with their system calls
// restarted, so a page's reads and writes go on through them.
#include <signal.h>

#include <chrono>
#include <optional>
#include <string_view>

namespace talvinor {

// The read deadline when the setting is absent.
inline constexpr std::chrono::milliseconds kDefaultReadDeadline{10000};

// The read deadline a value of the setting gives: a number of seconds,
// decimals allowed, greater than 0 and at most a day; nothing for any other
// text.
std::optional<std::chrono::microseconds> ParseReadDeadline(std::string_view value) noexcept;

// Sets the signals up for serving, once per process and before it is
// confined: SIGPIPE is ignored, the stop signals and the alarm are caught
// and let through, the deadline's timer is made, and the setting is read
// from the process environment (a value that is not a deadline is reported
// on standard error and the default taken). The destructor deletes the
// timer. Not copyable.
class TServingSignals {
 public:
  // connection: where the descriptor of the connection being read is
  // (negative while there is none); it must outlive this object.
  explicit TServingSignals(const int* connection) noexcept;
  TServingSignals(const TServingSignals&) = delete;
  TServingSignals& operator=(const TServingSignals&) = delete;
  ~TServingSignals();

  // True once a stop or reload signal came.
  static bool StopRequested() noexcept;

  // Called before each accept: the deadline of the request that may come
  // starts now (or its grace, once a stop signal came), replacing the last
  // request's; between a request's close and the next accept no connection
  // is open, and the alarm, should it come, shuts nothing.
  static void BeginRequest() noexcept;
  // Called when an accept found no request, before the process waits: no
  // deadline runs until the next BeginRequest, and a stop signal that comes
  // from now on ends the wait.
  static void EndRequest() noexcept;
};

}  // namespace talvinor
