/*
 * Chooses the Content-Type value, comparing the type first so that a body of another type is not
 * scanned.
 */
#include "web/content_type_label.h"

#include "base/text_bytes.h"

namespace talvinor {

std::string_view LabelledContentType(std::string_view content_type, std::string_view body) noexcept {
  if (content_type != "text/html") return content_type;
  return ClassifyTextBytes(body) == TTextBytes::kUTF8 ? kUTF8HTML : content_type;
}

}  // namespace talvinor
