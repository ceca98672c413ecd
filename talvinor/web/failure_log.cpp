/*
 * Builds one bounded line per failure and writes it to the error log. LogFailure asks the
 * installed callback for a detail, FailureLogLine joins the parts, and LogText escapes and
 * shortens each variable part except the answer's name. The program name and callback are
 * process-wide state without locking, so they are set before failures are logged.
 */
#include "web/failure_log.h"

#include "web/cgi_channels.h"

namespace talvinor {
namespace {

std::string_view program_name;
TFailureDetail installed_detail = nullptr;

// The escaped form of one byte.
std::string Escaped(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and pass the test for control
  // characters.
  const auto byte = static_cast<unsigned char>(c);
  if (c == '\\') return "\\\\";
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (byte < 0x20 || byte == 0x7F) return std::string{'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
  return std::string(1, c);
}

}  // namespace

void InstallFailureLog(std::string_view program, TFailureDetail detail) noexcept {
  program_name = program;
  installed_detail = detail;
}

std::string_view LoggedProgram() noexcept { return program_name; }

std::string LogText(std::string_view bytes, std::size_t limit) {
  constexpr std::string_view kCut = "...";
  std::string text;
  // Where the text may be cut: the end of the last piece that leaves room
  // for the mark.
  std::size_t cut = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A CR or LF outside such a pair goes through Escaped, so a lone LF becomes "\x0A".
    const bool line_break = bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n';
    text.append(line_break ? std::string(" | ") : Escaped(bytes[i]));
    if (line_break) ++i;
    // With limit 10, cut stops at 7: eleven plain letters end as seven and "...", while exactly
    // ten are returned whole.
    if (text.size() + kCut.size() <= limit) cut = text.size();
    if (text.size() > limit) {
      text.resize(cut);
      text.append(kCut);
      return text;
    }
  }
  return text;
}

std::string FailureLogLine(std::string_view answer, std::string_view path_info, std::string_view message,
                           std::string_view detail) {
  std::string line(program_name.empty() ? std::string_view("program") : program_name);
  line += ": ";
  line += answer;
  line += " for path info \"" + LogText(path_info, kLoggedPathInfoLimit) + "\": ";
  line += LogText(message, kLoggedMessageLimit);
  if (!detail.empty()) line += "; " + LogText(detail, kLoggedDetailLimit);
  // The three limits add up to 2816, which leaves 256 bytes for the program, the answer and the
  // fixed words.
  if (line.size() > kLogLineLimit) line.resize(kLogLineLimit);
  return line;
}

void LogFailure(TOutputChannel& log, std::string_view answer, std::string_view path_info, std::string_view message,
                const std::exception* failure) noexcept {
  try {
    const std::string detail =
        failure != nullptr && installed_detail != nullptr ? installed_detail(*failure) : std::string();
    log.Write(FailureLogLine(answer, path_info, message, detail) + "\n");
  } catch (...) {
    // Out of memory: the client's answer matters more than the log's line.
  }
}

}  // namespace talvinor
