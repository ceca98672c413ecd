/*
 * Builds the header block from the response's fields and writes it, followed by the body, to the
 * output channel. SendResponse takes the stream away from the response, so the headers have to be
 * built while it is still attached.
 */
#include "web/cgi_response.h"

#include <cstdint>

#include "web/web_request.h"

namespace talvinor {

namespace {

constexpr std::size_t kStreamPiece = 8192;

void AppendLine(std::string& block, std::string_view name, std::string_view value) {
  if (value.empty()) return;
  block += name;
  block += ": ";
  block += value;
  block += "\r\n";
}

}  // namespace

std::string TCGIResponse::HeaderBlock() const {
  std::string block = "Status: ";
  // Needs both a reason and a positive code; if either is missing, the status is 200 OK.
  if (!ReasonString().empty() && StatusCode() > 0) {
    block += std::to_string(StatusCode());
    block += ' ';
    block += ReasonString();
  } else {
    block += "200 OK";
  }
  block += "\r\n";
  AppendLine(block, "Location", Location());
  for (const TCookie& cookie : Cookies()) AppendLine(block, "Set-Cookie", cookie.HeaderValue());
  AppendLine(block, "Content-Type", ContentType());
  // An attached stream gets a length line even when it is empty, whereas empty content without a
  // stream gets none.
  if (!Content().empty() || ContentStream() != nullptr) {
    AppendLine(block, "Content-Length", std::to_string(ContentLength()));
  }
  block += "Content:\r\n\r\n";
  return block;
}

void TCGIResponse::SendResponse() {
  if (!HTTPRequest().ServerProtocol().empty()) output_.Write(HeaderBlock());
  // A content stream takes precedence: Content() is written only when there is no stream.
  if (std::unique_ptr<TStream> stream = ReleaseContentStream()) {
    char piece[kStreamPiece];
    for (;;) {
      const std::size_t n = stream->Read(piece, sizeof piece);
      if (n == 0) break;
      output_.Write(std::string_view(piece, n));
    }
  } else if (!Content().empty()) {
    output_.Write(Content());
  }
  MarkSent();
}

}  // namespace talvinor
