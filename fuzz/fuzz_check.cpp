/*
 * Checks the text of a CGI answer and gives second readings of parsing rules, for fuzz targets to
 * hold against the code under test. The answer checks share one splitter of the header block and
 * end the process through Finding, whereas the field, number, mask and UTF-8 readers report bad
 * input in their return value. The number readers share the prefix and digit helpers but differ in
 * what they accept. No function keeps state between calls; the mask matcher's table lives for one
 * call.
 */
#include "fuzz_check.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

void Finding(std::string_view what, std::string_view detail) {
  // The precision bounds the read, because a string_view need not end in a zero byte.
  std::fprintf(stderr, "FINDING: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

namespace {

bool IsNameByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Splits only at CR LF pairs, so a lone CR or LF stays inside its line, where CheckAnswer can find
// it.
std::vector<std::string_view> HeaderLines(std::string_view answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  if (end == std::string_view::npos) Finding("answer without the empty line after its header block");
  std::vector<std::string_view> lines;
  // Keeping the last line's own CR LF means each search in the loop succeeds and the head ends up
  // exactly empty.
  std::string_view head = answer.substr(0, end + 2);
  while (!head.empty()) {
    const std::size_t eol = head.find("\r\n");
    lines.push_back(head.substr(0, eol));
    head.remove_prefix(eol + 2);
  }
  return lines;
}

bool Digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

void CheckAnswer(std::string_view answer, bool length_required) {
  const std::vector<std::string_view> lines = HeaderLines(answer);
  // Must follow HeaderLines, which aborts when there is no empty line; BodyOf does not check for
  // one.
  const std::string_view body = BodyOf(answer);
  int lengths = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    if (line.find_first_of("\r\n") != std::string_view::npos) Finding("CR or LF inside a header line", line);
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) Finding("header line without a name", line);
    for (const char c : line.substr(0, colon)) {
      if (!IsNameByte(c)) Finding("header name with a byte that no name has", line);
    }
    const std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() != ' ') Finding("header value not behind a blank", line);
    const std::string_view name = line.substr(0, colon);
    if (i == 0) {
      // For "Status: 200 OK" the value is " 200 OK": characters 1 to 3 are the code and character
      // 4 must be a blank. A bare " 200" passes too. The size test comes first so that substr and
      // value[4] stay in range.
      if (name != "Status" || value.size() < 4 || !Digits(value.substr(1, 3)) ||
          (value.size() > 4 && value[4] != ' ')) {
        Finding("the first header line is no status line", line);
      }
    }
    if (name == "Content-Length") {
      ++lengths;
      if (!Digits(value.substr(1)) || value.substr(1) != std::to_string(body.size())) {
        Finding("Content-Length differs from the body's size",
                std::string(line) + " body " + std::to_string(body.size()));
      }
    }
  }
  if (lengths > 1) Finding("more than one Content-Length line");
  if (length_required && lengths == 0 && !body.empty()) Finding("a body without Content-Length");
}

std::optional<std::string> HeaderOf(std::string_view answer, std::string_view name) {
  for (const std::string_view line : HeaderLines(answer)) {
    const std::size_t colon = line.find(':');
    // Names are compared byte for byte, case included, and the first matching line wins.
    if (line.substr(0, colon) == name) {
      std::string_view value = line.substr(colon + 1);
      // Drops the one blank that CheckAnswer requires before a value. "Name:" gives an empty
      // string, which differs from the nothing returned for an absent header.
      if (!value.empty()) value.remove_prefix(1);
      return std::string(value);
    }
  }
  return std::nullopt;
}

// The empty line must be present: the offset is added to the search result without a test.
std::string_view BodyOf(std::string_view answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

namespace {

int Hex(char c) {
  // Setting bit 0x20 folds "A" to "F" onto "a" to "f". Digits are tested on the unfolded byte,
  // since folding would also turn some control bytes into digits.
  const char lower = static_cast<char>(c | 0x20);
  if (c >= '0' && c <= '9') return c - '0';
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeField(std::string_view field, std::size_t& error_position) {
  std::string out;
  std::size_t i = 0;
  while (i < field.size()) {
    if (field[i] == '+') {
      out.push_back(' ');
      i += 1;
    } else if (field[i] != '%') {
      out.push_back(field[i]);
      i += 1;
    } else if (field.substr(i, 2) == "%%") {
      out.push_back('%');
      i += 2;
    } else if (field.size() - i < 3 || Hex(field[i + 1]) < 0 || Hex(field[i + 2]) < 0) {
      // "%%" is already handled, so two hexadecimal digits must follow. "a%4" fails at i = 1 and
      // reports position 2, while "%41" gives 4 * 16 + 1 = 65, the letter A. On success
      // error_position is left untouched.
      error_position = i + 1;
      return std::nullopt;
    } else {
      out.push_back(static_cast<char>(Hex(field[i + 1]) * 16 + Hex(field[i + 2])));
      i += 3;
    }
  }
  return out;
}

namespace {

// The digits of text in base, all of it, as an unsigned 64-bit value.
std::optional<std::uint64_t> Unsigned(std::string_view text, int base) {
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Rejects overflow as well as trailing bytes: from_chars stops quietly at the first non-digit,
  // so the end must be compared.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::size_t HexPrefix(std::string_view text) {
  // The two-character prefixes begin with "0", which no one-character prefix does, so the tests
  // cannot compete.
  if (text.starts_with("0x") || text.starts_with("0X")) return 2;
  if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) return 1;
  return 0;
}

}  // namespace

std::optional<std::int32_t> WholeNumber(std::string_view text) {
  // On a text of blanks only the search gives npos; min turns that into the whole size and leaves
  // an empty text, which is rejected below.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (const std::size_t prefix = HexPrefix(text); prefix > 0) {
    const std::string_view digits = text.substr(prefix);
    const auto bits = digits.size() <= 8 ? Unsigned(digits, 16) : std::nullopt;
    if (!bits) return std::nullopt;
    const auto pattern = static_cast<std::uint32_t>(*bits);
    // Negating as unsigned wraps instead of overflowing: "-$1" gives 0xFFFFFFFF, which is -1, and
    // "$FFFFFFFF" is -1 as well.
    return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
  }
  std::int32_t value = 0;
  // The sign is parsed together with the digits because 2147483648 fits an int32 only when
  // negative. A "+" is left out, as from_chars does not accept it.
  const std::string signed_text = (negative ? "-" : "") + std::string(text);
  // Also stops a second sign: "+-5" has become "-5" here, which is not all digits.
  if (!Digits(text)) return std::nullopt;
  const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  if (error != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

std::int32_t ContentLength(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (const std::size_t prefix = HexPrefix(text); prefix > 0) {
    const auto bits = Unsigned(text.substr(prefix), 16);
    // The limit is on the value, not the digit count as in WholeNumber: "$000000010" is 16 here
    // and rejected there. A sign before the prefix gives 0, because HexPrefix then sees no prefix.
    return bits && *bits <= 0xFFFFFFFFu ? static_cast<std::int32_t>(static_cast<std::uint32_t>(*bits)) : 0;
  }
  const std::string_view digits = text.starts_with('-') || text.starts_with('+') ? text.substr(1) : text;
  if (!Digits(digits)) return 0;
  const std::string signed_text = (text.starts_with('-') ? "-" : "") + std::string(digits);
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  return error == std::errc() && end == signed_text.data() + signed_text.size() ? value : 0;
}

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Whether byte c is in the set that starts at mask[open] ("["), and where the
// set ends; nothing when the set has no "]".
std::optional<std::size_t> SetEnd(std::string_view mask, std::size_t open) {
  std::size_t i = open + 1;
  if (i < mask.size() && mask[i] == '!') ++i;
  // The first "]" closes the set, so "[]" is empty and matches no byte, while "[!]" matches any
  // one byte.
  const std::size_t close = mask.find(']', i);
  if (close == std::string_view::npos) return std::nullopt;
  return close;
}

// Expects c in upper case already; only the mask's side is folded here.
bool InSet(std::string_view mask, std::size_t open, std::size_t close, char c) {
  std::size_t i = open + 1;
  const bool negated = i < close && mask[i] == '!';
  if (negated) ++i;
  bool found = false;
  for (; i < close; ++i) {
    // A range needs its end before the "]". In "[a-c]" the "-" joins two ends, but in "[a-]" it is
    // an ordinary member.
    if (i + 2 < close && mask[i + 1] == '-') {
      // Compared unsigned, so bytes from 0x80 up sort above ASCII instead of below it.
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= static_cast<unsigned char>(Upper(mask[i])) &&
          byte <= static_cast<unsigned char>(Upper(mask[i + 2]))) {
        found = true;
      }
      i += 2;
    } else if (Upper(mask[i]) == c) {
      found = true;
    }
  }
  return found != negated;
}

// Answers whether the mask from m on matches the path from p on. The path must be in upper case
// and memo filled with -1 before the first call.
struct Matcher {
  std::string_view mask;
  std::string path;
  std::vector<signed char> memo;

  bool At(std::size_t m, std::size_t p) {
    // One row per mask position, one column per path position, both counting the end. The
    // reference stays valid through the recursion because memo is not resized there.
    signed char& known = memo[m * (path.size() + 1) + p];
    if (known >= 0) return known != 0;
    bool result;
    if (m == mask.size()) {
      result = p == path.size();
    } else if (mask[m] == '*') {
      // The star either matches nothing more or takes one byte and stays. This comes before the
      // end-of-path test, so a trailing "*" still matches an exhausted path.
      result = At(m + 1, p) || (p < path.size() && At(m, p + 1));
    } else if (p == path.size()) {
      result = false;
    } else if (mask[m] == '?') {
      result = At(m + 1, p + 1);
    } else if (mask[m] == '[') {
      const auto close = SetEnd(mask, m);
      result = close && InSet(mask, m, *close, path[p]) && At(*close + 1, p + 1);
    } else {
      result = Upper(mask[m]) == path[p] && At(m + 1, p + 1);
    }
    known = result ? 1 : 0;
    return result;
  }
};

}  // namespace

bool UTF8BeyondASCII(std::string_view text) {
  bool beyond_ascii = false;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    while (length < 8 && (lead & (0x80 >> length)) != 0) ++length;
    if (length == 0) {
      ++at;
      continue;
    }
    beyond_ascii = true;
    // One high bit marks a continuation byte, which cannot lead. The size test keeps the loop
    // below inside text.
    if (length == 1 || length > 4 || text.size() - at < length) return false;
    std::uint32_t code_point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = code_point << 6 | (next & 0x3F);
    }
    // These need their own test, since encoding them again would reproduce the same bytes.
    if (code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) return false;
    std::string shortest;
    if (code_point < 0x80) {
      shortest += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
      shortest += static_cast<char>(0xC0 | code_point >> 6);
      shortest += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
      shortest += static_cast<char>(0xE0 | code_point >> 12);
      shortest += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
      shortest += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      shortest += static_cast<char>(0xF0 | code_point >> 18);
      shortest += static_cast<char>(0x80 | (code_point >> 12 & 0x3F));
      shortest += static_cast<char>(0x80 | (code_point >> 6 & 0x3F));
      shortest += static_cast<char>(0x80 | (code_point & 0x3F));
    }
    // Catches overlong forms: C0 80 decodes to 0, whose shortest form is one byte. C3 A9 gives 3 *
    // 64 + 41 = 233 and encodes back to itself.
    if (text.substr(at, length) != shortest) return false;
    at += length;
  }
  return beyond_ascii;
}

bool MaskMatches(std::string_view mask, std::string_view path) {
  // A "[" without its "]" anywhere makes the whole mask match nothing.
  for (std::size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != '[') continue;
    const auto close = SetEnd(mask, i);
    if (!close) return false;
    // Resuming at the "]" makes a "[" inside a set a plain member, so "[[]" is complete.
    i = *close;
  }
  Matcher matcher{mask, std::string(path), {}};
  for (char& c : matcher.path) c = Upper(c);
  matcher.memo.assign((mask.size() + 1) * (path.size() + 1), -1);
  return matcher.At(0, 0);
}

TRequestInput SplitRequestInput(std::string_view data) {
  TRequestInput input;
  while (!data.empty()) {
    const std::size_t eol = data.find('\n');
    const std::string_view line = data.substr(0, eol);
    // Done before the test for an empty line, so the body starts right after that line. Without
    // one, the body is empty.
    data.remove_prefix(eol == std::string_view::npos ? data.size() : eol + 1);
    if (line.empty()) break;
    // Only the first "=" splits: "A=b=c" gives the name "A" and the value "b=c". Repeated names
    // are kept in order.
    const std::size_t equals = line.find('=');
    input.Environment.emplace_back(std::string(line.substr(0, equals)),
                                   equals == std::string_view::npos ? "" : std::string(line.substr(equals + 1)));
  }
  input.Body = std::string(data);
  return input;
}

}  // namespace fuzz
