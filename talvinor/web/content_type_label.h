#pragma once
// The character set a Content-Type line names. No text is ever converted:
// the pages write the bytes their templates and data hold. An answer is
// labelled only where its bytes leave no doubt, so that a browser shows
// UTF-8 text (a name with an umlaut, a euro sign a locale writes) as what it
// is, and every answer that is all ASCII keeps its bytes exactly.
#include <string_view>

namespace talvinor {

// The label of an answer whose body is well-formed UTF-8 holding a byte
// outside ASCII.
inline constexpr std::string_view kUTF8HTML = "text/html; charset=utf-8";

// The value of the Content-Type line for body under content_type:
// kUTF8HTML when content_type is exactly "text/html" and body is well-formed
// UTF-8 (ClassifyTextBytes) holding a byte outside ASCII; content_type
// itself otherwise (an ASCII body, Latin-1 or other bytes, or any other type a
// handler set, "image/jpeg" or "text/html; charset=x" alike). The result
// views content_type or a constant.
std::string_view LabelledContentType(std::string_view content_type, std::string_view body) noexcept;

}  // namespace talvinor
