// Transparent tags and the page producer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exceptions.h"
#include "web/page_producer.h"
#include "web/transparent_tags.h"

namespace talvinor {
namespace {

// Replaces each tag by "[name|param;param]" and records the calls.
struct RecordingReplacer {
  // One entry for each call, in call order, with the same text that the call returned.
  std::vector<std::string> calls;
  std::string operator()(TTag, const std::string& name, const TFieldList& params) {
    std::string text = "[" + name;
    // The first parameter follows '|' and the later ones ';', so a tag without parameters gives
    // just "[name]".
    const char* separator = "|";
    for (const std::string& param : params) {
      text += separator + param;
      separator = ";";
    }
    text += "]";
    calls.push_back(text);
    return text;
  }
};

// A name starts with a letter or an underscore directly after "<#"; otherwise the text is copied
// as it stands. The name ends at the first character that cannot belong to it, and the rest is
// parameters: "<#T-x>" is the tag T with the parameter "-x".
TEST(ExpandTransparentTags, ReplacesTagsAndCopiesEverythingElse) {
  struct Case {
    std::string text;
    std::string expanded;
  };
  // Both kinds of quotes hide a '>', but only double quotes are removed from the parameter:
  // a="x>y" arrives as a=x>y, while a='x>y' keeps its quotes. A start that forms no tag does not
  // swallow what follows, so "<#<#A>" copies the first "<#" and still replaces the inner tag.
  const Case cases[] = {
      {"", ""},
      {"no tags at all", "no tags at all"},
      {"<#A>", "[A]"},
      {"x<#MODULENAME>/y<#_t2>z", "x[MODULENAME]/y[_t2]z"},
      {"<A HREF=\"<#MODULENAME>/list\">", "<A HREF=\"[MODULENAME]/list\">"},
      {"<#T a=1 b=2>", "[T|a=1;b=2]"},
      {"<#T   a=1   >", "[T|a=1]"},
      {"<#T a=\"x y\" b>", "[T|a=x y;b]"},
      {"<#T a=\"x>y\">after", "[T|a=x>y]after"},
      {"<#T a='x>y'>after", "[T|a='x>y']after"},
      {"<#T\r\na=1>", "[T|a=1]"},
      {"<#T-x>", "[T|-x]"},
      {"<#1A>", "<#1A>"},
      {"<# A>", "<# A>"},
      {"<#>", "<#>"},
      {"<#", "<#"},
      {"<#A", "<#A"},
      {"<#A \"unclosed>", "<#A \"unclosed>"},
      {"<#<#A>", "<#[A]"},
      {"<#A><#B>", "[A][B]"},
      {"#A> <A> <#A>>", "#A> <A> [A]>"},
      {"<HTML>\r\n", "<HTML>\r\n"},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case, passed by std::ref so that its calls land in this object and
    // not in a copy.
    RecordingReplacer replacer;
    EXPECT_EQ(ExpandTransparentTags(c.text, std::ref(replacer)), c.expanded) << c.text;
  }
}

// A repeated tag is asked for again, not answered from an earlier result, so a replacer may give a
// different text each time.
TEST(ExpandTransparentTags, CallsTheReplacerOnceForEachTagInTextOrder) {
  RecordingReplacer replacer;
  ExpandTransparentTags("<#B>1<#A x>2<#B>", std::ref(replacer));
  EXPECT_EQ(replacer.calls, (std::vector<std::string>{"[B]", "[A|x]", "[B]"}));
}

// Replacements far longer than the text around them, the first one too
// long for the room the text itself takes, then many that outgrow the room
// made for the first.
TEST(ExpandTransparentTags, KeepsTheTextAroundLongReplacements) {
  // Fills the replacement with the tag's own letter, so text that is lost or misplaced at a join
  // shows up in the comparison.
  const auto long_one = [](TTag, const std::string& name, const TFieldList&) {
    return std::string(name == "L" ? 300000 : 5000, name[0]);
  };
  // The template starts with 13 characters and its first tag alone grows to 300000; the hundred S
  // tags then add 500000 more.
  std::string text = "<p><#L>middle";
  std::string expanded = "<p>" + std::string(300000, 'L') + "middle";
  for (int i = 0; i < 100; ++i) {
    text += "<#S>,";
    expanded += std::string(5000, 'S') + ",";
  }
  text += "end";
  expanded += "end";
  EXPECT_EQ(ExpandTransparentTags(text, long_one), expanded);
}

// None of the 200000 starts has a '>' after it. If each one searched to the end of the million
// characters, the work would grow with the square of the text. No time is measured here, so such a
// change would show only as a very slow test.
TEST(ExpandTransparentTags, ManyUnclosedTagsCostOnePass) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "<#A \"";
  RecordingReplacer replacer;
  EXPECT_EQ(ExpandTransparentTags(text, std::ref(replacer)), text);
  EXPECT_TRUE(replacer.calls.empty());
}

// The whole name must match: "EMBEDS" and "IMAGE_" begin with known names and are still custom, as
// is the empty name.
TEST(TagKindOf, KnowsSixNamesInAnyCase) {
  struct Case {
    std::string name;
    TTag tag;
  };
  const Case cases[] = {
      {"LINK", tgLink},     {"image", tgImage}, {"Table", tgTable},   {"IMAGEMAP", tgImageMap},
      {"object", tgObject}, {"EMBED", tgEmbed}, {"EMBEDS", tgCustom}, {"MODULENAME", tgCustom},
      {"IMAGE_", tgCustom}, {"", tgCustom},
  };
  for (const Case& c : cases) EXPECT_EQ(TagKindOf(c.name), c.tag) << c.name;
}

TEST(TPageProducer, JoinsTheTemplateWithCrLfAndFillsTagsThroughItsEvent) {
  TPageProducer producer;
  // Every line gets a CR LF, the empty and the last one included, so four lines give four line
  // ends.
  producer.HTMLDoc = {"<P><#NAME></P>", "", " ", "<#OTHER><#IMAGE src=\"a b.png\">"};
  std::vector<std::string> seen;
  producer.OnHTMLTag = [&](TPageProducer& sender, TTag tag, const std::string& tag_string, const TFieldList& tag_params,
                           std::string& replace_text) {
    EXPECT_EQ(&sender, &producer);
    EXPECT_TRUE(replace_text.empty());
    // The tag kind is written as its number, which ties the expected texts to the enum's values:
    // tgCustom is 0 and tgImage is 2.
    seen.push_back(tag_string + ":" + std::to_string(tag) + ":" + std::to_string(tag_params.Count()));
    if (tag_string == "NAME") replace_text = "value";
    // The template writes "src": the lookup ignores case, and the value comes without its quotes.
    if (tag == tgImage) replace_text = std::string(tag_params.Values("SRC"));
  };
  EXPECT_EQ(producer.Content(), "<P>value</P>\r\n\r\n \r\na b.png\r\n");
  EXPECT_EQ(seen, (std::vector<std::string>{"NAME:0:0", "OTHER:0:0", "IMAGE:2:1"}));
}

// Only the tag goes, not its line: "<#Y z=1>" leaves an empty line with its CR LF. A template
// without lines gives no line end at all.
TEST(TPageProducer, WithoutAnEventEveryTagDisappears) {
  TPageProducer producer;
  producer.HTMLDoc = {"a<#X>b", "<#Y z=1>"};
  EXPECT_EQ(producer.Content(),
            "a"
            "b\r\n\r\n");
  producer.HTMLDoc.clear();
  EXPECT_EQ(producer.Content(), "");
}

// Content does not catch what the event throws, so its caller has to be ready for it.
TEST(TPageProducer, AFailureInTheEventLeavesTheProducer) {
  TPageProducer producer;
  producer.HTMLDoc = {"<#X>"};
  producer.OnHTMLTag = [](TPageProducer&, TTag, const std::string&, const TFieldList&, std::string&) {
    throw EConvertError("bad");
  };
  EXPECT_THROW(producer.Content(), EConvertError);
}

// A producer that knows its own texts for some tags, as a data-aware one does.
class KnownTagsProducer : public TPageProducer {
 protected:
  // The text goes to DoHTMLTag by reference, so the event can keep, extend or replace it before it
  // is returned as the tag's replacement.
  std::string HandleTag(TTag tag, const std::string& tag_string, const TFieldList& tag_params) override {
    std::string text = tag_string == "KNOWN" ? "known" : "";
    DoHTMLTag(tag, tag_string, tag_params, text);
    return text;
  }
};

TEST(TPageProducer, ADerivedProducerOffersItsTextBeforeTheEventRuns) {
  KnownTagsProducer producer;
  producer.HTMLDoc = {"<#KNOWN>,<#OTHER>"};
  // Appending instead of assigning makes visible what the event was given: "known" for KNOWN, and
  // an empty text for OTHER.
  producer.OnHTMLTag = [](TPageProducer&, TTag, const std::string& tag_string, const TFieldList&,
                          std::string& replace_text) { replace_text += "+" + tag_string; };
  EXPECT_EQ(producer.Content(), "known+KNOWN,+OTHER\r\n");
}

}  // namespace
}  // namespace talvinor
