/*
 * Parses the stored date and time texts by fixed positions, with no locale and no skipping of
 * blanks. The date-time parser splits its text at position 10 and hands the halves to the date and
 * time parsers, so their rules hold there too. The bounds-checked digit reader lies under both.
 */
#include "data/internal/iso_date_time.h"

namespace talvinor {
namespace {

// Reads exactly count digits at text[pos].
bool Digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
  if (pos + count > text.size()) return false;
  value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<TDate> ParseIsoDate(std::string_view text) {
  TDate date;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  if (!Digits(text, 0, 4, date.year) || !Digits(text, 5, 2, date.month) || !Digits(text, 8, 2, date.day)) {
    return std::nullopt;
  }
  // The month is tested first, so DaysInMonth is only asked about months 1 to 12.
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > DaysInMonth(date.year, date.month)) {
    return std::nullopt;
  }
  return date;
}

std::optional<TTimeOfDay> ParseIsoTime(std::string_view text) {
  TTimeOfDay time;
  if (text.size() < 5 || text[2] != ':') return std::nullopt;
  if (!Digits(text, 0, 2, time.hour) || !Digits(text, 3, 2, time.minute)) return std::nullopt;
  // For "12:30:45.25" pos goes from 5 (the second colon) to 8 (the point), and the digits from 9
  // on are checked but not stored.
  std::size_t pos = 5;
  if (pos < text.size()) {
    if (text[pos] != ':' || !Digits(text, pos + 1, 2, time.second)) return std::nullopt;
    pos += 3;
    if (pos < text.size()) {
      // A point with nothing after it, as in "12:30:45.", is refused.
      if (text[pos] != '.' || pos + 1 == text.size()) return std::nullopt;
      for (++pos; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9') return std::nullopt;
      }
    }
  }
  if (time.hour > 23 || time.minute > 59 || time.second > 59) return std::nullopt;
  return time;
}

std::optional<TDateTime> ParseIsoDateTime(std::string_view text) {
  if (text.size() == 10) {
    if (auto date = ParseIsoDate(text)) return TDateTime{*date, {}};
    return std::nullopt;
  }
  if (text.size() < 11 || (text[10] != ' ' && text[10] != 'T')) return std::nullopt;
  auto date = ParseIsoDate(text.substr(0, 10));
  auto time = ParseIsoTime(text.substr(11));
  if (!date || !time) return std::nullopt;
  return TDateTime{*date, *time};
}

}  // namespace talvinor
