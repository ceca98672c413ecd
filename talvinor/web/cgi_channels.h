#pragma once
// The three channels through which a CGI program meets its web server: the
// environment, standard input and standard output. The request and the
// response take them by reference, so tests inject their own (the test
// support library holds channels kept in memory).
#include <cstddef>
#include <string>
#include <string_view>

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

// Standard input (file descriptor 0); interrupted reads are repeated, and a
// non-blocking input with no bytes yet is waited for.
class TStandardInput final : public TInputChannel {
 public:
  std::size_t Read(void* buffer, std::size_t count) override;
};

// Standard output (file descriptor 1), written without buffering: each Write
// goes out at once, in as many system calls as it takes; a non-blocking output
// that is full is waited for.
class TStandardOutput final : public TOutputChannel {
 public:
  void Write(std::string_view bytes) noexcept override;
};

// Standard error (file descriptor 2), where a web server takes a CGI
// program's lines into its error log; written as standard output is.
class TStandardError final : public TOutputChannel {
 public:
  void Write(std::string_view bytes) noexcept override;
};

}  // namespace talvinor
