/*
 * Fills a template by handing its transparent tags to the virtual HandleTag, so a derived
 * producer's override serves both Content and ContentFromString.
 */
#include "web/page_producer.h"

#include "base/join_lines.h"

namespace talvinor {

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
  // Calling an empty std::function would throw; without a handler replace_text stays as passed in,
  // which is empty when HandleTag above calls.
  if (OnHTMLTag) OnHTMLTag(*this, tag, tag_string, tag_params, replace_text);
}

}  // namespace talvinor
