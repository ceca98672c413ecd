#pragma once
// The answer as a CGI program writes it. Every answer is written this way,
// those that go back on a FastCGI connection too, into its output stream
// (fastcgi_channels.h); the name keeps the interface the pages were written
// against.
#include "web/cgi_channels.h"
#include "web/web_response.h"

namespace talvinor {

// A response written to a CGI output as: "Status: <code> <reason>", then where
// set "Location:", one "Set-Cookie:" per cookie, "Content-Type:", and
// "Content-Length:" when there is a body, then "Content:" and an empty line,
// all in one write; then the body (a content stream in pieces of at most 8192
// bytes, after which the stream is destroyed). When the request's server
// protocol is empty the body goes out alone. The Content-Type line carries the
// content type as set, except that "text/html" over a body of well-formed
// UTF-8 holding a byte outside ASCII is written as kUTF8HTML
// (web/content_type_label.h); the body's bytes and length never change. The
// output is borrowed and must outlive the response.
class TCGIResponse final : public TWebResponse {
 public:
  TCGIResponse(TWebRequest& request, TOutputChannel& output) : TWebResponse(request), output_(output) {}

  void SendResponse() override;

  // The header block that SendResponse writes first, up to and including the
  // empty line.
  std::string HeaderBlock() const;

 private:
  TOutputChannel& output_;
};

}  // namespace talvinor
