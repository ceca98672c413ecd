#include "web/web_request.h"

#include <algorithm>

#include "base/letter_case.h"
#include "base/whole_number.h"

namespace talvinor {

TMethodType MethodTypeOf(std::string_view method) noexcept {
  if (SameText(method, "GET")) return mtGet;
  if (SameText(method, "PUT")) return mtPut;
  if (SameText(method, "POST")) return mtPost;
  if (SameText(method, "HEAD")) return mtHead;
  return mtAny;
}

std::int32_t TWebRequest::ContentLength() const {
  // The server's own CONTENT_LENGTH is the length of the body it hands on;
  // HTTP_CONTENT_LENGTH is a header the client may have sent beside it, and
  // counts only when the server set none.
  return ReadWholeNumber(GetFieldByName("CONTENT_LENGTH")).value_or(-1);
}

void TWebRequest::ReadContent() {
  if (ContentLength() > 0) ReadMissingContent();
}

void TWebRequest::ReadMissingContent() {
  // The body grows as bytes arrive rather than being sized from the announced
  // length up front, so a hostile CONTENT_LENGTH costs nothing by itself.
  constexpr std::size_t kPiece = 65536;
  const auto wanted = static_cast<std::size_t>(std::max<std::int32_t>(ContentLength(), 0));
  while (content_.size() < wanted) {
    const std::size_t have = content_.size();
    const std::size_t ask = std::min(kPiece, wanted - have);
    content_.resize(have + ask);
    std::size_t got = 0;
    try {
      got = ReadClient(content_.data() + have, ask);
    } catch (...) {
      content_.resize(have);
      throw;
    }
    content_.resize(have + got);
    if (got == 0) break;
  }
}

const TFieldList& TWebRequest::QueryFields() {
  if (!query_fields_) query_fields_ = ExtractFields(Query(), '&', "");
  return *query_fields_;
}

const TFieldList& TWebRequest::ContentFields() {
  if (!content_fields_) {
    if (ContentLength() <= 0) {
      content_fields_.emplace();
    } else {
      ReadMissingContent();
      content_fields_ = ExtractFields(content_, '&', "");
    }
  }
  return *content_fields_;
}

const TFieldList& TWebRequest::CookieFields() {
  if (!cookie_fields_) cookie_fields_ = ExtractFields(Cookie(), ';', " ");
  return *cookie_fields_;
}

}  // namespace talvinor
