#pragma once
// The request as a CGI program receives it. Every request is read this way,
// those that come on a FastCGI connection too: its parameters are the CGI
// variables and its body the input (fastcgi_channels.h); the name keeps the
// interface the pages were written against.
#include "web/cgi_channels.h"
#include "web/web_request.h"

namespace talvinor {

// A request read from a CGI environment and input. Creating it reads the body
// (CONTENT_LENGTH bytes, fewer when the input ends early); a variable that is
// absent or empty is looked up once more under its other name: without its
// leading "HTTP_", or with "HTTP_" put in front. The environment and the input
// are borrowed and must outlive the request, as must error_log (the
// request's ErrorLog, null for none).
// Throws EReadError("Stream read error") when the input cannot be read.
class TCGIRequest final : public TWebRequest {
 public:
  TCGIRequest(const TCGIEnvironment& environment, TInputChannel& input, TOutputChannel* error_log = nullptr);

  std::string GetFieldByName(std::string_view name) const override;

 protected:
  std::size_t ReadClient(void* buffer, std::size_t count) override { return input_.Read(buffer, count); }

 private:
  const TCGIEnvironment& environment_;
  TInputChannel& input_;
};

}  // namespace talvinor
