#pragma once
// Lists of Name=Value texts: the fields of a query string, of a form-encoded
// body and of a cookie text, and the parameters of a transparent tag.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvinor {

// An ordered list of texts of the form name=value. A text's name is what comes
// before its first "=", its value what follows that "="; a text without "="
// has the empty name and the empty value and is never found by name.
class TFieldList {
 public:
  TFieldList() = default;
  explicit TFieldList(std::vector<std::string> strings) : strings_(std::move(strings)) {}

  std::size_t Count() const noexcept { return strings_.size(); }
  // The whole text of entry index (0 <= index < Count()).
  const std::string& Strings(std::size_t index) const { return strings_.at(index); }
  // The name and the value of entry index; the views live as long as the list
  // is not changed.
  std::string_view Names(std::size_t index) const;
  std::string_view ValueFromIndex(std::size_t index) const;
  // The value of the first entry whose name equals name, letter case ignored;
  // empty when none does. The view lives as long as the list is not changed.
  std::string_view Values(std::string_view name) const;

  void Add(std::string text) { strings_.push_back(std::move(text)); }

  std::vector<std::string>::const_iterator begin() const noexcept { return strings_.begin(); }
  std::vector<std::string>::const_iterator end() const noexcept { return strings_.end(); }

 private:
  std::vector<std::string> strings_;
};

// Splits a request text into URL-decoded fields, in the order of the text:
// at the start of each field every byte of skipped_blanks and every CR and LF
// is passed over; the field then runs to the next separator, CR, LF or the end
// of the text, except that a double quote opens a stretch, up to the next
// double quote, that nothing ends (the quotes stay in the field). Empty fields
// are left out, so "a=1&&b=2&" gives two. Query strings and form bodies use
// separator "&" and no blanks; cookie texts ";" and " ".
// Throws the decoding failures of URLDecode.
TFieldList ExtractFields(std::string_view text, char separator, std::string_view skipped_blanks);

}  // namespace talvinor
