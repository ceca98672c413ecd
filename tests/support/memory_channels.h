#pragma once
// CGI channels held in memory, for running the request, the response and
// the web module in-process: an environment given as a list, a body read
// from a string (in pieces if asked), an answer collected in a string.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/cgi_channels.h"

namespace talvinor {

// An environment given as a list of name and value pairs; the first pair of a
// name counts.
class TEnvironmentList final : public TCGIEnvironment {
 public:
  TEnvironmentList() = default;
  TEnvironmentList(std::initializer_list<std::pair<std::string, std::string>> variables) : variables_(variables) {}
  explicit TEnvironmentList(std::vector<std::pair<std::string, std::string>> variables)
      : variables_(std::move(variables)) {}
  std::string Variable(std::string_view name) const override;
  // Sets a variable, replacing an earlier value of that name.
  void Set(std::string_view name, std::string_view value);

 private:
  std::vector<std::pair<std::string, std::string>> variables_;
};

// Input held in memory. piece_size limits how many bytes one Read gives (0: no
// limit), to imitate a pipe that delivers a body in pieces.
class TBytesInput final : public TInputChannel {
 public:
  explicit TBytesInput(std::string bytes, std::size_t piece_size = 0)
      : bytes_(std::move(bytes)), piece_size_(piece_size) {}
  std::size_t Read(void* buffer, std::size_t count) override;
  // How many bytes have been read so far.
  std::size_t Consumed() const noexcept { return position_; }

 private:
  std::string bytes_;
  std::size_t piece_size_;
  std::size_t position_ = 0;
};

// Output collected in memory; Writes() counts the calls of Write.
class TBytesOutput final : public TOutputChannel {
 public:
  void Write(std::string_view bytes) noexcept override;
  const std::string& Bytes() const noexcept { return bytes_; }
  std::size_t Writes() const noexcept { return writes_; }

 private:
  std::string bytes_;
  std::size_t writes_ = 0;
};

}  // namespace talvinor
