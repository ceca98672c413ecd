#pragma once
// The page producer: a template of lines whose transparent tags are filled in
// by an event.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "web/content_producer.h"
#include "web/field_list.h"
#include "web/transparent_tags.h"

namespace talvinor {

class TPageProducer;

// A tag event: called once per tag, in template order, with the producer,
// the tag's kind, its name as written and its parameters; whatever the
// handler leaves in replace_text replaces the tag.
using THTMLTagEvent = std::function<void(TPageProducer& sender, TTag tag, const std::string& tag_string,
                                         const TFieldList& tag_params, std::string& replace_text)>;

// A page producer's settings, given where the module declares it; they stay
// the producer's public members.
struct TPageProducerSettings {
  // The template, one text per line. The lines are borrowed, not copied:
  // the text they view (a module's templates are static text, string
  // literals) must outlive every Content() call.
  std::vector<std::string_view> HTMLDoc = {};
  THTMLTagEvent OnHTMLTag = {};
};

// Makes a page from HTMLDoc: its lines joined with CR LF after every line,
// the last one too, with each transparent tag replaced by HandleTag's text.
// Everything outside the tags is copied unchanged.
class TPageProducer : public TCustomContentProducer, public TPageProducerSettings {
 public:
  // dispatcher as for every producer (borrowed, may be null).
  explicit TPageProducer(TCustomWebDispatcher* dispatcher = nullptr, TPageProducerSettings settings = {})
      : TCustomContentProducer(dispatcher), TPageProducerSettings(std::move(settings)) {}

  // The page of HTMLDoc. Throws whatever a tag's handling throws.
  std::string Content() override;
  // The page of a template given as one text.
  std::string ContentFromString(std::string_view text);

 protected:
  // The replacement of one tag. This one starts from the empty text and lets
  // OnHTMLTag fill it; a producer that knows other values for tags overrides
  // it, offers its own text first and then calls DoHTMLTag.
  virtual std::string HandleTag(TTag tag, const std::string& tag_string, const TFieldList& tag_params);
  // Runs OnHTMLTag, when assigned, on replace_text.
  void DoHTMLTag(TTag tag, const std::string& tag_string, const TFieldList& tag_params, std::string& replace_text);
};

}  // namespace talvinor
