// The splitting of query strings, form bodies and cookie texts, against an
// independent splitter of the same rule. The first byte chooses the kind of
// text: even for a query or a body ("&", no blanks), odd for a cookie text
// (";" and " ").
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "fuzz_check.h"
#include "web/field_list.h"

namespace {

// The raw fields of text, before decoding: a state machine over the bytes
// rather than the library's nested loops.
std::vector<std::string> RawFields(std::string_view text, char separator, std::string_view blanks) {
  std::vector<std::string> fields;
  std::string current;
  bool started = false;
  bool quoted = false;
  for (const char c : text) {
    const bool line_end = c == '\r' || c == '\n';
    if (!started) {
      if (line_end || blanks.find(c) != std::string_view::npos) continue;
      if (c == separator) continue;
      started = true;
    }
    if (!quoted && (c == separator || line_end)) {
      fields.push_back(current);
      current.clear();
      started = false;
      continue;
    }
    if (c == '"') quoted = !quoted;
    current.push_back(c);
  }
  if (started) fields.push_back(current);
  return fields;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool cookie = (data[0] & 1) != 0;
  const char separator = cookie ? ';' : '&';
  const std::string_view blanks = cookie ? " " : "";
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::vector<std::string> expected;
  std::optional<std::size_t> bad_field;
  for (const std::string& raw : RawFields(text, separator, blanks)) {
    std::size_t position = 0;
    const auto decoded = fuzz::DecodeField(raw, position);
    if (!decoded) {
      bad_field = expected.size();
      break;
    }
    expected.push_back(*decoded);
  }

  try {
    const talvinor::TFieldList fields = talvinor::ExtractFields(text, separator, blanks);
    if (bad_field) fuzz::Finding("a malformed field is accepted");
    if (fields.Count() != expected.size()) fuzz::Finding("field count differs from the reference");
    for (std::size_t i = 0; i < fields.Count(); ++i) {
      if (fields.Strings(i) != expected[i]) fuzz::Finding("field differs from the reference", fields.Strings(i));
      const std::string& field = fields.Strings(i);
      const std::size_t equals = field.find('=');
      const std::string_view name = fields.Names(i);
      if (equals == std::string::npos ? !name.empty() || !fields.ValueFromIndex(i).empty()
                                      : name != std::string_view(field).substr(0, equals) ||
                                            fields.ValueFromIndex(i) != std::string_view(field).substr(equals + 1)) {
        fuzz::Finding("name or value is not the text around the first '='", field);
      }
      // The lookup by name walks the list, so only the first fields are tried.
      if (!name.empty() && i < 8) {
        std::size_t first = 0;
        while (!SameIgnoringCase(fields.Names(first), name)) ++first;
        if (fields.Values(name) != fields.ValueFromIndex(first)) fuzz::Finding("lookup by name finds another field");
      }
    }
  } catch (const talvinor::Exception& failure) {
    if (!bad_field) fuzz::Finding("ExtractFields fails on good fields", failure.Message());
  }
  return 0;
}
