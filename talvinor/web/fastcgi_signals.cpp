#include "web/fastcgi_signals.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>

namespace talvinor {
namespace {

constexpr const char* kSetting = "TALVINOR_FASTCGI_READ_SECONDS";
constexpr std::chrono::microseconds kMostDeadline = std::chrono::hours(24);
// What a read still has once a stop signal came.
constexpr std::chrono::microseconds kStopGrace = std::chrono::seconds(1);
// Once the deadline has passed the alarm comes again this often, so that a
// read begun just after it, which the first alarm could not interrupt, is
// cut short too.
constexpr std::chrono::microseconds kAlarmRepeat = std::chrono::milliseconds(10);

// The process-wide state the handlers share: signals belong to the process.
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t reading = 0;
volatile std::sig_atomic_t deadline_passed = 0;
timer_t deadline_timer{};
bool have_timer = false;
std::chrono::microseconds read_deadline = kDefaultReadDeadline;
sigset_t stop_signals;

timespec TimeSpec(std::chrono::microseconds span) noexcept {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  timespec spec{};
  spec.tv_sec = static_cast<time_t>(seconds.count());
  spec.tv_nsec = static_cast<long>(std::chrono::nanoseconds(span - seconds).count());
  return spec;
}

void Arm(std::chrono::microseconds span) noexcept {
  if (!have_timer) return;
  itimerspec setting{};
  setting.it_value = TimeSpec(span);
  setting.it_interval = TimeSpec(kAlarmRepeat);
  ::timer_settime(deadline_timer, 0, &setting, nullptr);
}

void Disarm() noexcept {
  if (!have_timer) return;
  const itimerspec none{};
  ::timer_settime(deadline_timer, 0, &none, nullptr);
}

// Taken without SA_RESTART: the read it interrupts fails.
extern "C" void DeadlinePassedHandler(int) { deadline_passed = 1; }

// Taken with SA_RESTART: a read it interrupts goes on, within the grace.
extern "C" void StopHandler(int) {
  const int saved_errno = errno;
  stop_requested = 1;
  if (reading != 0 && have_timer && deadline_passed == 0) {
    itimerspec left{};
    if (::timer_gettime(deadline_timer, &left) == 0) {
      const timespec grace = TimeSpec(kStopGrace);
      const bool longer = left.it_value.tv_sec > grace.tv_sec ||
                          (left.it_value.tv_sec == grace.tv_sec && left.it_value.tv_nsec > grace.tv_nsec);
      if (longer) {
        left.it_value = grace;
        ::timer_settime(deadline_timer, 0, &left, nullptr);
      }
    }
  }
  errno = saved_errno;
}

// A ppoll that finds a connection ready returns without delivering a signal
// that came meanwhile, so under steady load the handler may never run: the
// blocked signals are looked at as well.
bool StopPending() noexcept {
  sigset_t pending;
  if (::sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGTERM) == 1 || sigismember(&pending, SIGUSR1) == 1;
}

void Complain(const char* value) noexcept {
  std::string line = "talvinor: ";
  try {
    line += kSetting;
    line += "=";
    line += value;
    line += " is not a number of seconds (more than 0, at most 86400); the read deadline is 10 s\n";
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

TServingSignals::TServingSignals() noexcept {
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
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGUSR1, &stop, nullptr);
  struct sigaction alarm {};
  alarm.sa_handler = DeadlinePassedHandler;
  sigemptyset(&alarm.sa_mask);
  ::sigaction(SIGALRM, &alarm, nullptr);
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  have_timer = ::timer_create(CLOCK_MONOTONIC, &event, &deadline_timer) == 0;

  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGUSR1);
  ::sigprocmask(SIG_BLOCK, &stop_signals, &waiting_);
  sigdelset(&waiting_, SIGTERM);
  sigdelset(&waiting_, SIGUSR1);
  sigdelset(&waiting_, SIGALRM);
}

TServingSignals::~TServingSignals() {
  EndReading();
  if (have_timer) ::timer_delete(deadline_timer);
  have_timer = false;
}

bool TServingSignals::StopRequested() noexcept { return stop_requested != 0 || StopPending(); }

void TServingSignals::BeginReading() noexcept {
  deadline_passed = 0;
  Arm(stop_requested != 0 && kStopGrace < read_deadline ? kStopGrace : read_deadline);
  reading = 1;
  ::sigprocmask(SIG_UNBLOCK, &stop_signals, nullptr);
}

void TServingSignals::EndReading() noexcept {
  if (reading == 0) return;
  ::sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  reading = 0;
  Disarm();
}

bool TServingSignals::DeadlinePassed() noexcept { return deadline_passed != 0; }

}  // namespace talvinor
