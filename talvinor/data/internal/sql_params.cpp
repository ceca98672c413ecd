/*
 * Copies a statement piece by piece, putting "?" for each named parameter and noting its name.
 * Each round of the loop finds the end of one piece (a quoted run, a comment, a double colon, a
 * parameter or a single character), and everything but a parameter is copied unchanged.
 */
#include "data/internal/sql_params.h"

#include "base/name_char.h"

namespace talvinor {
namespace {

// The position just past a quoted run that starts at begin with quote and
// ends with close (a doubled close stays inside); the end when unclosed.
std::size_t SkipQuoted(std::string_view sql, std::size_t begin, char close) {
  std::size_t pos = begin + 1;
  while (pos < sql.size()) {
    if (sql[pos] == close) {
      // In 'it''s' both inner quotes are stepped over and the run goes on; a bracketed name ends
      // at its first "]".
      if (close != ']' && pos + 1 < sql.size() && sql[pos + 1] == close) {
        pos += 2;
        continue;
      }
      return pos + 1;
    }
    ++pos;
  }
  return pos;
}

}  // namespace

TMarkedStatement MarkParameters(std::string_view sql) {
  TMarkedStatement marked;
  std::size_t pos = 0;
  while (pos < sql.size()) {
    const char c = sql[pos];
    std::size_t end = pos + 1;
    if (c == '\'' || c == '"' || c == '`') {
      end = SkipQuoted(sql, pos, c);
    } else if (c == '[') {
      end = SkipQuoted(sql, pos, ']');
    } else if (c == '-' && sql.substr(pos).starts_with("--")) {
      end = sql.find('\n', pos);
      end = end == std::string_view::npos ? sql.size() : end;
    } else if (c == '/' && sql.substr(pos).starts_with("/*")) {
      end = sql.find("*/", pos + 2);
      end = end == std::string_view::npos ? sql.size() : end + 2;
    } else if (c == ':' && pos + 1 < sql.size() && sql[pos + 1] == ':') {
      // Both colons are taken together, or the second one in "a::b" would start a parameter.
      end = pos + 2;
    } else if (c == ':' && pos + 1 < sql.size() && IsNameChar(sql[pos + 1])) {
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      // A name used twice is listed twice: "x = :A or y = :A" gives two markers and the names A,
      // A, so values can be bound by position.
      marked.names.emplace_back(sql.substr(pos + 1, end - pos - 1));
      marked.sql += '?';
      pos = end;
      continue;
    }
    marked.sql.append(sql, pos, end - pos);
    pos = end;
  }
  return marked;
}

}  // namespace talvinor
