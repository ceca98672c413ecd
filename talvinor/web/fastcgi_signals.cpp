#include "web/fastcgi_signals.h"

#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>

namespace talvinor {
namespace {

constexpr const char* kSetting = "TALVINOR_FASTCGI_READ_SECONDS";
constexpr std::chrono::microseconds kMostDeadline = std::chrono::hours(24);
// What a request's reading still has once a stop signal came.
constexpr std::chrono::microseconds kStopGrace = std::chrono::seconds(1);
// How soon the alarm comes after a stop signal outside a request: it ends a
// wait for a connection that began just after the loop looked for a stop.
constexpr std::chrono::microseconds kStopNudge = std::chrono::milliseconds(1);

// The process-wide state the handlers share: signals belong to the process.
volatile std::sig_atomic_t stop_requested = 0;
// Set by a stop that cuts a stalled reading short (SIGTERM, SIGUSR1); a
// reload (SIGHUP) leaves the request in hand its whole deadline.
volatile std::sig_atomic_t cut_reading = 0;
volatile std::sig_atomic_t in_request = 0;
const int* connection_descriptor = nullptr;
timer_t deadline_timer{};
bool have_timer = false;
std::chrono::microseconds read_deadline = kDefaultReadDeadline;

timespec TimeSpec(std::chrono::microseconds span) noexcept {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  timespec parts{};
  parts.tv_sec = static_cast<time_t>(seconds.count());
  parts.tv_nsec = static_cast<long>(std::chrono::nanoseconds(span - seconds).count());
  return parts;
}

// One alarm after span, none after it.
void Arm(std::chrono::microseconds span) noexcept {
  if (!have_timer) return;
  itimerspec setting{};
  setting.it_value = TimeSpec(span);
  ::timer_settime(deadline_timer, 0, &setting, nullptr);
}

// The deadline has passed (or the grace after a stop signal): the
// connection being read is shut for reading, which ends a read under way
// and every later one, whenever it begins.
extern "C" void AlarmHandler(int) {
  const int saved_errno = errno;
  const int descriptor = *connection_descriptor;
  if (in_request != 0 && descriptor >= 0) ::shutdown(descriptor, SHUT_RD);
  errno = saved_errno;
}

extern "C" void StopHandler(int signal) {
  const int saved_errno = errno;
  stop_requested = 1;
  if (signal != SIGHUP) cut_reading = 1;
  if (!have_timer) {
    errno = saved_errno;
    return;
  }
  if (in_request == 0) {
    Arm(kStopNudge);
  } else if (signal != SIGHUP) {
    // The reading keeps what is left of its deadline when that is shorter.
    itimerspec left{};
    const timespec grace = TimeSpec(kStopGrace);
    const bool shorter = ::timer_gettime(deadline_timer, &left) == 0 &&
                         (left.it_value.tv_sec != 0 || left.it_value.tv_nsec != 0) &&
                         (left.it_value.tv_sec < grace.tv_sec ||
                          (left.it_value.tv_sec == grace.tv_sec && left.it_value.tv_nsec <= grace.tv_nsec));
    if (!shorter) Arm(kStopGrace);
  }
  errno = saved_errno;
}

void Complain(const char* value) noexcept {
  std::string line;
  try {
    line = std::string("talvinor: ") + kSetting + "=" + value +
           " is not a number of seconds (more than 0, at most 86400); the read deadline is 10 s\n";
  } catch (...) {
    return;
  }
  const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  static_cast<void>(written);
}

}  // namespace

std::optional<std::chrono::microseconds> ParseReadDeadline(std::string_view value) noexcept {
  double seconds = 0;
  const char* end = value.data() + value.size();
  const auto [stop, failure] = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
  if (value.empty() || failure != std::errc() || stop != end || !std::isfinite(seconds) || seconds <= 0) {
    return std::nullopt;
  }
  const auto span = std::chrono::microseconds(static_cast<long long>(std::llround(seconds * 1e6)));
  if (span <= std::chrono::microseconds::zero() || span > kMostDeadline) return std::nullopt;
  return span;
}

TServingSignals::TServingSignals(const int* connection) noexcept {
  connection_descriptor = connection;
  if (const char* value = std::getenv(kSetting)) {
    if (const auto parsed = ParseReadDeadline(value)) {
      read_deadline = *parsed;
    } else {
      Complain(value);
    }
  }
  // The library sets handlers of its own for SIGPIPE and SIGUSR1 (its
  // SIGUSR1 makes every later read fail); these replace them.
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = StopHandler;
  stop.sa_flags = SA_RESTART;
  sigemptyset(&stop.sa_mask);
  sigaddset(&stop.sa_mask, SIGALRM);
  sigaddset(&stop.sa_mask, SIGTERM);
  sigaddset(&stop.sa_mask, SIGUSR1);
  sigaddset(&stop.sa_mask, SIGHUP);
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGUSR1, &stop, nullptr);
  ::sigaction(SIGHUP, &stop, nullptr);
  struct sigaction alarm {};
  alarm.sa_handler = AlarmHandler;
  alarm.sa_flags = SA_RESTART;
  sigemptyset(&alarm.sa_mask);
  ::sigaction(SIGALRM, &alarm, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  have_timer = ::timer_create(CLOCK_MONOTONIC, &event, &deadline_timer) == 0;
  // A process manager may have started the process with them blocked.
  sigset_t taken;
  sigemptyset(&taken);
  sigaddset(&taken, SIGTERM);
  sigaddset(&taken, SIGUSR1);
  sigaddset(&taken, SIGHUP);
  sigaddset(&taken, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &taken, nullptr);
}

TServingSignals::~TServingSignals() {
  EndRequest();
  if (have_timer) ::timer_delete(deadline_timer);
  have_timer = false;
}

bool TServingSignals::StopRequested() noexcept { return stop_requested != 0; }

void TServingSignals::BeginRequest() noexcept {
  in_request = 1;
  Arm(cut_reading != 0 && kStopGrace < read_deadline ? kStopGrace : read_deadline);
}

void TServingSignals::EndRequest() noexcept {
  if (in_request == 0) return;
  in_request = 0;
  if (have_timer) {
    const itimerspec none{};
    ::timer_settime(deadline_timer, 0, &none, nullptr);
  }
  // A stop signal that came while the alarm was disarmed finds in_request
  // clear and nudges the wait itself.
  if (stop_requested != 0) Arm(kStopNudge);
}

}  // namespace talvinor
