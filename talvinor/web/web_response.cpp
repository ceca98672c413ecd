/*
 * Keeps the linked parts of an answer in step: the reason follows the status code, and the content
 * length follows the body that is to be sent, stream before text. The setters only change stored
 * state; SendRedirect fills that state through them and then calls the derived class's
 * SendResponse.
 */
#include "web/web_response.h"

namespace talvinor {

std::string_view StatusReason(std::int32_t code) noexcept {
  switch (code) {
    case 200: return "OK";
    case 302: return "Moved Temporarily";
    case 500: return "Internal Server Error";
    default: return {};
  }
}

void TWebResponse::SetStatusCode(std::int32_t code) {
  // Compared before the code is stored, so setting the same code again keeps a reason given
  // through SetReasonString. A change to 404 leaves the reason empty.
  if (code != status_code_) reason_ = StatusReason(code);
  status_code_ = code;
}

void TWebResponse::SetContent(std::string text) {
  content_ = std::move(text);
  if (!content_stream_) content_length_ = static_cast<std::int64_t>(content_.size());
}

void TWebResponse::SetContentStream(std::unique_ptr<TStream> stream) {
  content_stream_ = std::move(stream);
  // Clearing the stream brings back the length of the text, which was kept all along.
  content_length_ = content_stream_ ? content_stream_->Size() : static_cast<std::int64_t>(content_.size());
}

TCookie& TWebResponse::AddCookie(std::string name, std::string value, std::optional<TDateTime> expires) {
  // A deque does not move its elements when it grows at the end, so references returned for
  // earlier cookies stay valid.
  TCookie& cookie = cookies_.emplace_back();
  cookie.Name = std::move(name);
  cookie.Value = std::move(value);
  cookie.Expires = expires;
  return cookie;
}

void TWebResponse::SendRedirect(const std::string& uri) {
  SetLocation(uri);
  SetStatusCode(302);
  SetContentType("text/html");
  SetContent(
      "<html><title>Document Moved 302</title>\r\n"
      "<body><h1>Object Moved</h1><hr>\r\n"
      "This Object may be found <a HREF=\"" +
      uri +
      "\">here.</a><br>\r\n"
      "<br></body></html>\r\n");
  SendResponse();
}

}  // namespace talvinor
