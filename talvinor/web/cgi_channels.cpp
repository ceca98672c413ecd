#include "web/cgi_channels.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/exceptions.h"

namespace talvinor {

std::string TProcessEnvironment::Variable(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? std::string(value) : std::string();
}

namespace {

// A server may hand over descriptors in non-blocking mode: "not ready yet"
// (EAGAIN) then means waiting until the descriptor is ready, not a failure.
// Returns false when the wait itself fails.
bool WaitUntilReady(int fd, short events) noexcept {
  pollfd ready{fd, events, 0};
  for (;;) {
    if (::poll(&ready, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

bool NotReadyYet(int error) noexcept { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

std::size_t TStandardInput::Read(void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (NotReadyYet(errno) && WaitUntilReady(STDIN_FILENO, POLLIN)) continue;
    throw EReadError("Stream read error");
  }
}

namespace {

void WriteAll(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && NotReadyYet(errno) && WaitUntilReady(fd, POLLOUT)) continue;
    // A failed write (the client went away, the disk is full) ends the
    // answer quietly; there is nobody left to tell.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void TStandardOutput::Write(std::string_view bytes) noexcept { WriteAll(STDOUT_FILENO, bytes); }

void TStandardError::Write(std::string_view bytes) noexcept { WriteAll(STDERR_FILENO, bytes); }

}  // namespace talvinor
