#include "web/html_escape.h"

namespace talvinor {

namespace {

// The entity that stands for c in a page, or the empty text when c stands
// for itself.
constexpr std::string_view EntityOf(char c) noexcept {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return {};
  }
}

}  // namespace

std::string HTMLEscape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  AppendHTMLEscaped(escaped, text);
  return escaped;
}

void AppendHTMLEscaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // text from here on is not in out yet
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view entity = EntityOf(text[i]);
    if (entity.empty()) continue;
    out.append(text.substr(plain, i - plain));
    out.append(entity);
    plain = i + 1;
  }
  out.append(text.substr(plain));
}

}  // namespace talvinor
