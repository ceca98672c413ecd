#pragma once
// The answer being built: status, header values, cookies and body.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/memory_stream.h"
#include "web/cookie.h"

namespace talvinor {

class TWebRequest;

// The reason of a status code: "OK" for 200, "Moved Temporarily" for 302,
// "Internal Server Error" for 500; empty for every other code.
std::string_view StatusReason(std::int32_t code) noexcept;

// A response to one request: starts at status 200 "OK", content type
// "text/html", no content, not sent. It borrows its request, which must
// outlive it, and owns its content stream. Not copyable.
class TWebResponse {
 public:
  explicit TWebResponse(TWebRequest& request) : request_(request) {}
  TWebResponse(const TWebResponse&) = delete;
  TWebResponse& operator=(const TWebResponse&) = delete;
  virtual ~TWebResponse() = default;

  // The request this response answers.
  TWebRequest& HTTPRequest() const noexcept { return request_; }

  std::int32_t StatusCode() const noexcept { return status_code_; }
  // Sets the status code; when it differs from the one before, the reason
  // becomes StatusReason(code).
  void SetStatusCode(std::int32_t code);
  const std::string& ReasonString() const noexcept { return reason_; }
  void SetReasonString(std::string reason) { reason_ = std::move(reason); }

  const std::string& ContentType() const noexcept { return content_type_; }
  void SetContentType(std::string content_type) { content_type_ = std::move(content_type); }

  const std::string& Content() const noexcept { return content_; }
  // The content becomes text; unless a content stream is set, the content
  // length becomes its length.
  void SetContent(std::string text);

  // The stream that is sent as the body in place of the content, or null.
  // The response owns it; the pointer lives until the next SetContentStream
  // or the end of SendResponse, which destroys it.
  TStream* ContentStream() const noexcept { return content_stream_.get(); }
  // Takes ownership of stream (null clears it); a stream set before is
  // destroyed. The content length becomes the stream's whole size.
  void SetContentStream(std::unique_ptr<TStream> stream);

  // The value of the Content-Length line: the content's length, or the
  // content stream's whole size.
  std::int64_t ContentLength() const noexcept { return content_length_; }

  const std::string& Location() const noexcept { return location_; }
  void SetLocation(std::string location) { location_ = std::move(location); }

  // Appends a cookie entry; the returned entry stays valid as long as the
  // response, so a handler may fill in its value and expiry afterwards.
  TCookie& AddCookie(std::string name, std::string value = {}, std::optional<TDateTime> expires = {});
  // The cookie entries in the order they were added.
  const std::deque<TCookie>& Cookies() const noexcept { return cookies_; }

  // Writes the answer and sets the sent flag; a failed write is not noticed.
  virtual void SendResponse() = 0;
  // Answers with status 302 and a small page that links to uri, and sends
  // at once.
  void SendRedirect(const std::string& uri);
  // True once SendResponse has run.
  bool Sent() const noexcept { return sent_; }

 protected:
  void MarkSent() noexcept { sent_ = true; }
  // Takes the content stream back for sending, leaving none.
  std::unique_ptr<TStream> ReleaseContentStream() noexcept { return std::move(content_stream_); }

 private:
  TWebRequest& request_;
  std::int32_t status_code_ = 200;
  std::string reason_ = "OK";
  std::string content_type_ = "text/html";
  std::string content_;
  std::unique_ptr<TStream> content_stream_;
  std::int64_t content_length_ = 0;
  std::string location_;
  std::deque<TCookie> cookies_;
  bool sent_ = false;
};

}  // namespace talvinor
