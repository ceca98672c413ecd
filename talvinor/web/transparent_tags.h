#pragma once
// Transparent tags: "<#NAME params>" placeholders in a page template.
#include <functional>
#include <string>
#include <string_view>

#include "web/field_list.h"

namespace talvinor {

// The kind of a tag by its name.
enum TTag { tgCustom, tgLink, tgImage, tgTable, tgImageMap, tgObject, tgEmbed };

// tgLink, tgImage, tgTable, tgImageMap, tgObject and tgEmbed for "LINK",
// "IMAGE", "TABLE", "IMAGEMAP", "OBJECT" and "EMBED" in any letter case;
// tgCustom for every other name.
TTag TagKindOf(std::string_view name) noexcept;

// The parameters of a tag: text trimmed of blanks (space, tab, CR, LF) at both
// ends and split at blanks into Name=Value entries; a double-quoted stretch
// may hold blanks, and its quotes are removed.
TFieldList ParseTagParams(std::string_view text);

// Called for each tag with its kind, its name as written and its parameters;
// returns the tag's replacement.
using TTagReplacer = std::function<std::string(TTag tag, const std::string& name, const TFieldList& params)>;

// Copies text, replacing every transparent tag, from its "<#" to its closing
// ">", by what replace returns for it, in the order of the text. A tag is
// "<#", a name (a letter or "_", then letters, digits and "_"), its
// parameters, and the first ">" outside double or single quotes. A "<#" that
// starts no name, or whose ">" never comes, is copied as it stands.
// Throws whatever replace throws.
std::string ExpandTransparentTags(std::string_view text, const TTagReplacer& replace);

}  // namespace talvinor
