#include "web/transparent_tags.h"

#include <algorithm>

#include "base/letter_case.h"
#include "base/name_char.h"

namespace talvinor {

namespace {

// A tag's name starts with a letter or "_", never a digit.
constexpr bool IsNameStart(char c) noexcept { return IsNameChar(c) && !(c >= '0' && c <= '9'); }
constexpr bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The position of the ">" that closes a tag whose parameters start at from,
// or npos.
std::size_t TagEnd(std::string_view text, std::size_t from) noexcept {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

TTag TagKindOf(std::string_view name) noexcept {
  struct Kind {
    std::string_view name;
    TTag tag;
  };
  static constexpr Kind kKinds[] = {{"LINK", tgLink},         {"IMAGE", tgImage},   {"TABLE", tgTable},
                                    {"IMAGEMAP", tgImageMap}, {"OBJECT", tgObject}, {"EMBED", tgEmbed}};
  for (const Kind& kind : kKinds) {
    if (SameText(name, kind.name)) return kind.tag;
  }
  return tgCustom;
}

TFieldList ParseTagParams(std::string_view text) {
  TFieldList params;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    if (i == text.size()) break;
    std::string entry;
    bool quoted = false;
    for (; i < text.size() && (quoted || !IsBlank(text[i])); ++i) {
      if (text[i] == '"') {
        quoted = !quoted;
      } else {
        entry += text[i];
      }
    }
    params.Add(std::move(entry));
  }
  return params;
}

std::string ExpandTransparentTags(std::string_view text, const TTagReplacer& replace) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // text before this position is in out already
  std::size_t search = 0;
  // No tag can close after the last ">": stop looking there, so a text full
  // of unclosed "<#" costs one pass, not one per "<#".
  const std::size_t last_close = text.rfind('>');
  for (;;) {
    const std::size_t open = text.find("<#", search);
    if (open == std::string_view::npos || last_close == std::string_view::npos || open > last_close) break;
    const std::size_t name_start = open + 2;
    std::size_t name_end = name_start;
    if (name_end < text.size() && IsNameStart(text[name_end])) {
      ++name_end;
      while (name_end < text.size() && IsNameChar(text[name_end])) ++name_end;
    }
    const std::size_t close = name_end > name_start ? TagEnd(text, name_end) : std::string_view::npos;
    if (close == std::string_view::npos) {
      search = name_start;
      continue;
    }
    out.append(text.substr(copied, open - copied));
    const std::string name(text.substr(name_start, name_end - name_start));
    const std::string replacement =
        replace(TagKindOf(name), name, ParseTagParams(text.substr(name_end, close - name_end)));
    // A replacement that does not fit makes room for the rest of the text
    // too, so that a long one (a list of every customer) is copied once and
    // the text after it does not move the whole answer again; at least
    // doubling, so that many replacements grow the answer as often as
    // appending would.
    if (out.size() + replacement.size() > out.capacity()) {
      out.reserve(std::max(out.size() + replacement.size() + (text.size() - close - 1), 2 * out.capacity()));
    }
    out += replacement;
    copied = search = close + 1;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace talvinor
