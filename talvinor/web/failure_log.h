#pragma once
// What the server's error log hears of a failure answer: one line per
// failure, for the operator. The client's answer is not changed by it.
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

namespace talvinor {

class TOutputChannel;

// What a program adds to the log line of a failure, after the message (the
// facts of a database that cannot be read, and what to do); "" for nothing.
// Must not throw but std::bad_alloc.
using TFailureDetail = std::string (*)(const std::exception& failure);

// Names the program on every log line and installs its detail (null: none).
// Set once, at the start of the process; the texts are borrowed and must
// outlive every use.
void InstallFailureLog(std::string_view program, TFailureDetail detail) noexcept;

// The name InstallFailureLog gave ("" before).
std::string_view LoggedProgram() noexcept;

// The most bytes of one line that the parts below take, escaped: the whole
// line stays within kLogLineLimit and its break.
constexpr std::size_t kLoggedPathInfoLimit = 256;
constexpr std::size_t kLoggedMessageLimit = 1024;
constexpr std::size_t kLoggedDetailLimit = 1536;
constexpr std::size_t kLogLineLimit = 3072;

// bytes as one log line may hold them: each CR LF pair becomes " | " (the
// messages' line breaks), every other byte below 0x20, DEL and the backslash
// "\xHH" ("\\" for the backslash), other bytes as they are; cut at limit bytes with "..." in place of what is left out
// (an escape is never cut in two).
std::string LogText(std::string_view bytes, std::size_t limit);

// The line (without its break) that says a failure was answered:
//   <program>: <answer> for path info "<path_info>": <message>[; <detail>]
// answer names the failure answer ("dispatch failure page", "process failure
// answer (EReadError)"); each part is escaped and bounded as above.
std::string FailureLogLine(std::string_view answer, std::string_view path_info, std::string_view message,
                           std::string_view detail);

// Writes FailureLogLine, with the installed detail of failure (when not
// null), and a line break to log. Never throws: out of memory, nothing is
// written.
void LogFailure(TOutputChannel& log, std::string_view answer, std::string_view path_info, std::string_view message,
                const std::exception* failure) noexcept;

}  // namespace talvinor
