#include "web/cgi_channels.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/exceptions.h"

namespace talvinor {

std::string TProcessEnvironment::Variable(std::string_view name) const {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? std::string(value) : std::string();
}

std::size_t TStandardInput::Read(void* buffer, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, buffer, count);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw EReadError("Stream read error");
  }
}

void TStandardOutput::Write(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A failed write (the client went away, the disk is full) ends the
    // answer quietly; there is nobody left to tell.
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace talvinor
