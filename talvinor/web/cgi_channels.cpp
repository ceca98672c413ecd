#include "web/cgi_channels.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

std::string TEnvironmentList::Variable(std::string_view name) const {
  for (const auto& [variable, value] : variables_) {
    if (variable == name) return value;
  }
  return {};
}

void TEnvironmentList::Set(std::string_view name, std::string_view value) {
  for (auto& [variable, old_value] : variables_) {
    if (variable == name) {
      old_value = value;
      return;
    }
  }
  variables_.emplace_back(name, value);
}

std::size_t TBytesInput::Read(void* buffer, std::size_t count) {
  std::size_t n = std::min(count, bytes_.size() - position_);
  if (piece_size_ > 0) n = std::min(n, piece_size_);
  if (n == 0) return 0;
  std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void TBytesOutput::Write(std::string_view bytes) noexcept {
  ++writes_;
  try {
    bytes_.append(bytes);
  } catch (...) {
    // Like a full disk: the bytes are lost and nobody is told.
  }
}

}  // namespace talvinor
