// The transparent-tag grammar and the page producer against an independent
// expander of the same rule: each tag becomes "[kind name|param|param]", so
// the names, the kinds, the parameters and the text between the tags are
// all compared. The page producer must give the same page from its lines as
// from their joined text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/join_lines.h"
#include "fuzz_check.h"
#include "web/page_producer.h"
#include "web/transparent_tags.h"

namespace {

bool NameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool NamePart(char c) { return NameStart(c) || (c >= '0' && c <= '9'); }
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// The result is printed beside static_cast<int>(tag) from Replacement, so the order of the list
// must follow the values of TTag. "table" gives 3, and an unlisted name 0.
int KindOf(const std::string& name) {
  const std::string upper = Upper(name);
  const char* const kinds[] = {"LINK", "IMAGE", "TABLE", "IMAGEMAP", "OBJECT", "EMBED"};
  for (int i = 0; i < 6; ++i) {
    if (upper == kinds[i]) return i + 1;
  }
  return 0;
}

// Splits at blanks outside double quotes and drops those quotes: a="x y" b gives "a=x y" and "b".
// A quote opens an entry by itself, so "" gives one empty parameter. Single quotes are ordinary
// bytes here, although Expand lets them hide a ">".
std::vector<std::string> Params(std::string_view text) {
  std::vector<std::string> params;
  bool in_entry = false;
  bool quoted = false;
  for (const char c : text) {
    if (!quoted && Blank(c)) {
      in_entry = false;
      continue;
    }
    if (!in_entry) {
      params.emplace_back();
      in_entry = true;
    }
    if (c == '"') {
      quoted = !quoted;
    } else {
      params.back().push_back(c);
    }
  }
  return params;
}

// Both sides of the comparison are formatted here, so a difference comes from the parsing. The
// name keeps its case.
std::string Shown(int kind, const std::string& name, const std::vector<std::string>& params) {
  std::string shown = "[" + std::to_string(kind) + " " + name;
  for (const std::string& param : params) shown += "|" + param;
  return shown + "]";
}

std::string Expand(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Without a letter or "_" right after "<#" there is no tag, and the "<" is copied as text.
    if (text.substr(i, 2) == "<#" && i + 2 < text.size() && NameStart(text[i + 2])) {
      std::size_t end = i + 3;
      while (end < text.size() && NamePart(text[end])) ++end;
      // A quote is closed only by its own kind, and a ">" inside one does not end the tag.
      char quote = 0;
      std::size_t close = end;
      for (; close < text.size(); ++close) {
        if (quote != 0) {
          if (text[close] == quote) quote = 0;
        } else if (text[close] == '"' || text[close] == '\'') {
          quote = text[close];
        } else if (text[close] == '>') {
          break;
        }
      }
      // When no ">" is found, just the "<" is copied and the search goes on behind it, so a later
      // tag can still count: <#a "<#b> becomes <#a "[0 b].
      if (close < text.size()) {
        const std::string name(text.substr(i + 2, end - i - 2));
        out += Shown(KindOf(name), name, Params(text.substr(end, close - end)));
        i = close + 1;
        continue;
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

std::string Replacement(talvinor::TTag tag, const std::string& name, const talvinor::TFieldList& params) {
  return Shown(static_cast<int>(tag), name, std::vector<std::string>(params.begin(), params.end()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string expanded = talvinor::ExpandTransparentTags(text, Replacement);
  if (expanded != Expand(text)) fuzz::Finding("ExpandTransparentTags differs from the reference");

  talvinor::TPageProducer producer;
  producer.OnHTMLTag = [](talvinor::TPageProducer&, talvinor::TTag tag, const std::string& name,
                          const talvinor::TFieldList& params,
                          std::string& replace_text) { replace_text = Replacement(tag, name, params); };
  std::size_t start = 0;
  // The test includes the end of the text, so "a" with a line feed gives the lines "a" and "", and
  // an empty text gives one empty line. Without a further line feed, start passes the size and the
  // loop ends.
  while (start <= text.size()) {
    const std::size_t eol = std::min(text.find('\n', start), text.size());
    producer.HTMLDoc.emplace_back(text.substr(start, eol - start));
    start = eol + 1;
  }
  const std::string joined = talvinor::JoinLines(producer.HTMLDoc);
  const std::string page = producer.Content();
  // The reference reads joined, not text, so the comparison does not depend on the line ends that
  // JoinLines puts in.
  if (page != Expand(joined) || page != producer.ContentFromString(joined)) {
    fuzz::Finding("the page producer's page differs from the reference");
  }
  return 0;
}
