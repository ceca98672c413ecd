/*
 * Adapts the FastCGI library's parameter array and streams to the CGI channel interfaces:
 * parameters are split at construction and then searched in order, while body and answer bytes go
 * straight through the library's calls, in pieces that fit its int counts.
 */
#include "web/fastcgi_channels.h"

#include <fcgiapp.h>

#include <limits>

#include "base/exceptions.h"

namespace talvinor {
namespace {

// The library counts bytes in int.
int ClampedCount(std::size_t count) noexcept {
  constexpr auto kMost = static_cast<std::size_t>(std::numeric_limits<int>::max());
  // A larger count is cut, not refused: Write loops over the rest, and Read just returns fewer
  // bytes.
  return static_cast<int>(count < kMost ? count : kMost);
}

}  // namespace

TFastCGIEnvironment::TFastCGIEnvironment(const char* const* params) {
  for (const char* const* param = params; param != nullptr && *param != nullptr; ++param) {
    const std::string_view text(*param);
    const std::size_t equals = text.find('=');
    // Only the first '=' splits, so "A=b=c" gives "A" and "b=c".
    if (equals != std::string_view::npos) variables_.emplace_back(text.substr(0, equals), text.substr(equals + 1));
  }
}

std::string TFastCGIEnvironment::Variable(std::string_view name) const {
  for (const auto& [variable, value] : variables_) {
    if (variable == name) return std::string(value);
  }
  // An absent parameter thus looks the same as an empty one.
  return {};
}

std::size_t TFastCGIInput::Read(void* buffer, std::size_t count) {
  const int n = FCGX_GetStr(static_cast<char*>(buffer), ClampedCount(count), stream_);
  // No bytes may mean the body's end or a failure; only the stream's error tells which. Bytes that
  // came before a failure are returned first.
  if (n <= 0 && FCGX_GetError(stream_) != 0) throw EReadError("Stream read error");
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void TFastCGIOutput::Write(std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const int count = ClampedCount(bytes.size());
    if (FCGX_PutStr(bytes.data(), count, stream_) != count) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace talvinor
