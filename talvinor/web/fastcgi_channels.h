#pragma once
// The three channels of a request that came on a FastCGI connection: its
// parameters as the CGI environment, its body as the input, the answer's
// stream as the output. They borrow the FastCGI library's streams and
// parameter array, which outlive the request.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/cgi_channels.h"

struct FCGX_Stream;

namespace talvinor {

// The request's parameters, split into names and values once: a page looks
// some of them up for every row it writes.
class TFastCGIEnvironment final : public TCGIEnvironment {
 public:
  // params: a null-terminated array of "NAME=VALUE" texts (null for none);
  // texts without '=' are left out.
  explicit TFastCGIEnvironment(const char* const* params);
  // The first parameter of the name counts, as for the library's lookup.
  std::string Variable(std::string_view name) const override;

 private:
  // Views into the library's parameter array.
  std::vector<std::pair<std::string_view, std::string_view>> variables_;
};

// The request's body as the server sends it.
class TFastCGIInput final : public TInputChannel {
 public:
  explicit TFastCGIInput(FCGX_Stream* stream) : stream_(stream) {}
  // Throws EReadError("Stream read error") when the library's stream fails
  // (a broken connection, or a read cut short by the read deadline).
  std::size_t Read(void* buffer, std::size_t count) override;

 private:
  FCGX_Stream* stream_;
};

// The answer, buffered by the library and sent in its records. A client that
// has gone away ends the answer quietly, as in CGI.
class TFastCGIOutput final : public TOutputChannel {
 public:
  explicit TFastCGIOutput(FCGX_Stream* stream) : stream_(stream) {}
  void Write(std::string_view bytes) noexcept override;

 private:
  FCGX_Stream* stream_;
};

}  // namespace talvinor
