/*
 * Cuts a request text into decoded name=value entries and finds values in them by name.
 * ExtractFields fills the list in text order, and the lookups split an entry at its first equals
 * sign on each call. No index is kept, so Values scans from the front.
 */
#include "web/field_list.h"

#include "base/letter_case.h"
#include "web/url_coding.h"

namespace talvinor {

std::string_view TFieldList::Names(std::size_t index) const {
  const std::string_view text = Strings(index);
  const std::size_t equals = text.find('=');
  return equals == std::string_view::npos ? std::string_view() : text.substr(0, equals);
}

std::string_view TFieldList::ValueFromIndex(std::size_t index) const {
  const std::string_view text = Strings(index);
  const std::size_t equals = text.find('=');
  return equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
}

std::string_view TFieldList::Values(std::string_view name) const {
  for (const std::string& entry : strings_) {
    const std::string_view text = entry;
    const std::size_t equals = text.find('=');
    if (equals != std::string_view::npos && SameText(text.substr(0, equals), name)) {
      return text.substr(equals + 1);
    }
  }
  return {};
}

TFieldList ExtractFields(std::string_view text, char separator, std::string_view skipped_blanks) {
  TFieldList fields;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() &&
           (text[i] == '\r' || text[i] == '\n' || skipped_blanks.find(text[i]) != std::string_view::npos)) {
      ++i;
    }
    const std::size_t start = i;
    bool quoted = false;
    // A quote that is never closed runs to the end of the text and takes later separators into its
    // field.
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == separator || c == '\r' || c == '\n')) {
        break;
      }
    }
    // Splitting comes before decoding, so an encoded separator stays inside its field:
    // "a=1%262&b=3" gives "a=1&2" and "b=3".
    if (i > start) fields.Add(URLDecode(text.substr(start, i - start)));
    // Step over the separator (or CR/LF, which the next field start skips too).
    if (i < text.size()) ++i;
  }
  return fields;
}

}  // namespace talvinor
