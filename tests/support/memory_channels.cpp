/*
 * Backs the CGI environment, input and output with memory: lookups scan a list in order, reads
 * advance a position through a string, and writes append to another.
 */
#include "support/memory_channels.h"

#include <algorithm>
#include <cstring>

namespace talvinor {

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
  // The position never passes the size, so the subtraction cannot wrap. With 8 of 10 bytes read
  // and pieces of 4, asking for 5 gives 2.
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
