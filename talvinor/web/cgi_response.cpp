#include "web/cgi_response.h"

#include <algorithm>
#include <cstdint>

#include "web/content_type_label.h"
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

// The value of the Content-Type line, labelled by the bytes that
// SendResponse writes as the body: the content, or the content stream from
// its position on. Only a "text/html" body is looked at, so a picture's
// stream is not read twice.
std::string_view ContentTypeLine(const TWebResponse& response) {
  const std::string& content_type = response.ContentType();
  if (content_type != "text/html") return content_type;
  TStream* stream = response.ContentStream();
  if (stream == nullptr) return LabelledContentType(content_type, response.Content());
  if (const auto* memory = dynamic_cast<const TMemoryStream*>(stream)) {
    const std::int64_t from = std::min(memory->Position(), memory->Size());
    const auto* bytes = reinterpret_cast<const char*>(memory->Memory());
    return LabelledContentType(content_type,
                               std::string_view(bytes + from, static_cast<std::size_t>(memory->Size() - from)));
  }
  // Any other stream is read through once and put back where it was.
  const std::int64_t position = stream->Position();
  std::string body;
  char piece[kStreamPiece];
  for (std::size_t n; (n = stream->Read(piece, sizeof piece)) > 0;) body.append(piece, n);
  stream->SetPosition(position);
  return LabelledContentType(content_type, body);
}

}  // namespace

std::string TCGIResponse::HeaderBlock() const {
  std::string block = "Status: ";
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
  AppendLine(block, "Content-Type", ContentTypeLine(*this));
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
