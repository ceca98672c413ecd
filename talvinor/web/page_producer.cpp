#include "web/page_producer.h"

namespace talvinor {

std::string JoinLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string text;
  text.reserve(size);
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::string TPageProducer::Content() { return ContentFromString(JoinLines(HTMLDoc)); }

std::string TPageProducer::ContentFromString(std::string_view text) {
  return ExpandTransparentTags(text, [this](TTag tag, const std::string& name, const TFieldList& params) {
    return HandleTag(tag, name, params);
  });
}

std::string TPageProducer::HandleTag(TTag tag, const std::string& tag_string, const TFieldList& tag_params) {
  std::string replace_text;
  DoHTMLTag(tag, tag_string, tag_params, replace_text);
  return replace_text;
}

void TPageProducer::DoHTMLTag(TTag tag, const std::string& tag_string, const TFieldList& tag_params,
                              std::string& replace_text) {
  if (OnHTMLTag) OnHTMLTag(*this, tag, tag_string, tag_params, replace_text);
}

}  // namespace talvinor
