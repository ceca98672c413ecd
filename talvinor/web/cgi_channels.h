#pragma once
// The three channels through which a CGI program meets its web server: the
// environment, standard input and standard output. The request and the
// response take them by reference, so tests inject their own.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvinor {

// Where the CGI variables come from.
class TCGIEnvironment {
 public:
  TCGIEnvironment() = default;
  TCGIEnvironment(const TCGIEnvironment&) = delete;
  TCGIEnvironment& operator=(const TCGIEnvironment&) = delete;
  virtual ~TCGIEnvironment() = default;
  // The value of the variable of that exact name; empty when it is absent.
  virtual std::string Variable(std::string_view name) const = 0;
};

// The request body's source.
class TInputChannel {
 public:
  TInputChannel() = default;
  TInputChannel(const TInputChannel&) = delete;
  TInputChannel& operator=(const TInputChannel&) = delete;
  virtual ~TInputChannel() = default;
  // Reads up to count bytes into buffer; returns 0 only at the end of input.
  // Throws EReadError("Stream read error") when the input cannot be read.
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
};

// The answer's destination. Writes report nothing: a client that has gone
// away is not noticed.
class TOutputChannel {
 public:
  TOutputChannel() = default;
  TOutputChannel(const TOutputChannel&) = delete;
  TOutputChannel& operator=(const TOutputChannel&) = delete;
  virtual ~TOutputChannel() = default;
  virtual void Write(std::string_view bytes) noexcept = 0;
};

// The process environment, looked up anew on every call.
class TProcessEnvironment final : public TCGIEnvironment {
 public:
  std::string Variable(std::string_view name) const override;
};

// Standard input (file descriptor 0); interrupted reads are repeated.
class TStandardInput final : public TInputChannel {
 public:
  std::size_t Read(void* buffer, std::size_t count) override;
};

// Standard output (file descriptor 1), written without buffering: each Write
// goes out at once, in as many system calls as it takes.
class TStandardOutput final : public TOutputChannel {
 public:
  void Write(std::string_view bytes) noexcept override;
};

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
