#pragma once
// The signals of a process that serves many requests (FastCGI): the stop
// signals, SIGTERM and SIGUSR1, and the alarm of the read deadline.
//
// A request's parameters and body are read within a deadline: the reading
// of a request, from its accept until its body is read, and the reading that
// ends its connection (the rest of its body, the server's close) may each
// take at most the process's read deadline (TALVINOR_FASTCGI_READ_SECONDS of
// the process environment, 10 s by default; never a request's parameter).
// When it passes, the read under way fails as on a broken connection, and
// so does every read after it until the reading ends: the connection is
// closed and the next one served.
//
// The stop signals are blocked while a request is served, so that no page is
// cut short, and let through while the process waits for a connection and
// while it reads: a stop signal that comes during a read leaves it a grace
// of a second at most, so that a request whose bytes are coming is still
// answered and a stalled one holds the process no longer.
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
// confined: SIGPIPE is ignored, the stop signals are caught and blocked, the
// deadline's timer is made, and the setting is read from the process
// environment (a value that is not a deadline is reported on standard error
// and the default taken). The destructor deletes the timer. Not copyable.
class TServingSignals {
 public:
  TServingSignals() noexcept;
  TServingSignals(const TServingSignals&) = delete;
  TServingSignals& operator=(const TServingSignals&) = delete;
  ~TServingSignals();

  // The signal mask to wait for a connection under: the stop signals let
  // through.
  const sigset_t& Waiting() const noexcept { return waiting_; }

  // True once a stop signal came, delivered or pending.
  static bool StopRequested() noexcept;

  // Starts a reading: the deadline (or the grace, once a stop signal came)
  // is armed and the stop signals are let through.
  static void BeginReading() noexcept;
  // Ends it: the stop signals are blocked and the deadline disarmed. May be
  // called again; usable as a plain function pointer.
  static void EndReading() noexcept;
  // True when the deadline passed during the last reading begun.
  static bool DeadlinePassed() noexcept;

 private:
  sigset_t waiting_{};
};

}  // namespace talvinor
