#include "wynCGI.h"

#include <poll.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "utf8_text.h"

namespace pindrel {

std::optional<std::vector<std::string>> CGIEnvironment;

std::string SYSTEMROOT;
std::string WINDIR;
std::string COMSPEC;
std::string SERVER_ADMIN;
std::string AUTH_TYPE;
std::string CONTENT_TYPE;
std::string GATEWAY_INTERFACE;
std::string PATH_INFO;
std::string PATH_TRANSLATED;
std::string REMOTE_ADDR;
std::string REMOTE_HOST;
std::string REMOTE_IDENT;
std::string REMOTE_USER;
std::string REQUEST_METHOD;
std::string SCRIPT_NAME;
std::string SERVER_NAME;
std::string SERVER_PORT;
std::string SERVER_PROTOCOL;
std::string SERVER_SOFTWARE;
std::string HTTP_ACCEPT;
std::string HTTP_USER_AGENT;
std::string HTTP_REFERER;
std::string HTTP_COOKIE;
std::string QUERY_STRING;
std::int32_t CONTENT_LENGTH = 0;
std::string POST_DATA;

std::int32_t RESPONSE_STATUS = 200;
std::string RESPONSE_REASON;
std::string RESPONSE_CONTENT_TYPE = "text/html";
std::string RESPONSE_BODY;

namespace {

// The text variables of the request in the order they are filled.
struct RequestText {
  std::string_view name;
  std::string* variable;
};
constexpr RequestText kRequestTexts[] = {
    {"SYSTEMROOT", &SYSTEMROOT},
    {"WINDIR", &WINDIR},
    {"COMSPEC", &COMSPEC},
    {"SERVER_ADMIN", &SERVER_ADMIN},
    {"AUTH_TYPE", &AUTH_TYPE},
    {"CONTENT_TYPE", &CONTENT_TYPE},
    {"GATEWAY_INTERFACE", &GATEWAY_INTERFACE},
    {"PATH_INFO", &PATH_INFO},
    {"PATH_TRANSLATED", &PATH_TRANSLATED},
    {"REMOTE_ADDR", &REMOTE_ADDR},
    {"REMOTE_HOST", &REMOTE_HOST},
    {"REMOTE_IDENT", &REMOTE_IDENT},
    {"REMOTE_USER", &REMOTE_USER},
    {"REQUEST_METHOD", &REQUEST_METHOD},
    {"SCRIPT_NAME", &SCRIPT_NAME},
    {"SERVER_NAME", &SERVER_NAME},
    {"SERVER_PORT", &SERVER_PORT},
    {"SERVER_PROTOCOL", &SERVER_PROTOCOL},
    {"SERVER_SOFTWARE", &SERVER_SOFTWARE},
    {"HTTP_ACCEPT", &HTTP_ACCEPT},
    {"HTTP_USER_AGENT", &HTTP_USER_AGENT},
    {"HTTP_REFERER", &HTTP_REFERER},
    {"HTTP_COOKIE", &HTTP_COOKIE},
    {"QUERY_STRING", &QUERY_STRING},
};

// The body is read in blocks of this size, never past CONTENT_LENGTH, so a
// huge announced length costs memory only as bytes actually arrive.
constexpr std::size_t kReadBlock = 64 * 1024;

// Input that ends early is padded with this byte up to the content length.
constexpr char kPadByte = '\x1a';

constexpr char kFailureAnswer[] = "Status: 500 Internal Server Error\r\n\r\n";

char LowerLetter(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal length and equal bytes, the letters A to Z matching a to z.
bool SameIgnoringCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerLetter(x) == LowerLetter(y); });
}

// The value of the first entry named name; an entry without "=" has no name.
std::string_view ValueIn(const std::vector<std::string>& environment, std::string_view name) noexcept {
  for (const std::string& entry : environment) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string::npos) continue;
    if (SameIgnoringCase(std::string_view(entry).substr(0, equals), name)) {
      return std::string_view(entry).substr(equals + 1);
    }
  }
  return {};
}

// Appends format with its "%s" replaced by value, or nothing for an empty value.
void AddHeaderLine(std::string& block, std::string_view value, std::string_view format) {
  if (value.empty()) return;
  const std::size_t at = format.find("%s");
  block.append(format.substr(0, at)).append(value).append(format.substr(at + 2));
}

// Blocks until fd is ready for events; a descriptor opened non-blocking by the
// server must not turn "no bytes yet" into a failure.
bool WaitFor(int fd, short events) noexcept {
  pollfd ready{fd, events, 0};
  for (;;) {
    if (::poll(&ready, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

std::int32_t AsSigned(std::uint32_t bits) noexcept { return static_cast<std::int32_t>(bits); }

std::int32_t ConvertHexadecimal(std::string_view digits) noexcept {
  if (digits.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (LowerLetter(c) >= 'a' && LowerLetter(c) <= 'f') {
      digit = static_cast<unsigned>(LowerLetter(c) - 'a' + 10);
    } else {
      return 0;
    }
    value = value * 16 + digit;
    if (value > 0xFFFFFFFFu) return 0;
  }
  return AsSigned(static_cast<std::uint32_t>(value));
}

std::int32_t ConvertDecimal(std::string_view text) noexcept {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  const std::int64_t limit = negative ? 2147483648 : 2147483647;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    if (value > limit) return 0;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

// Reads exactly length bytes of fd into POST_DATA, padding with kPadByte when
// the input ends first.
void ReadPostData(int fd, std::int32_t length) {
  const std::size_t wanted = static_cast<std::size_t>(length);
  POST_DATA.clear();
  while (POST_DATA.size() < wanted) {
    const std::size_t have = POST_DATA.size();
    const std::size_t block = std::min(wanted - have, kReadBlock);
    POST_DATA.resize(have + block);
    const ssize_t got = ::read(fd, POST_DATA.data() + have, block);
    const int error = errno;
    POST_DATA.resize(have + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got > 0) continue;
    if (got == 0) break;
    if (error == EINTR) continue;
    if ((error == EAGAIN || error == EWOULDBLOCK) && WaitFor(fd, POLLIN)) continue;
    throw ECGIReadError(error);
  }
  POST_DATA.resize(wanted, kPadByte);
}

// Writes all of pieces to fd; false as soon as the output fails.
bool WriteAll(int fd, iovec* pieces, int count) noexcept {
  for (;;) {
    while (count > 0 && pieces->iov_len == 0) {
      ++pieces;
      --count;
    }
    if (count == 0) return true;
    const ssize_t put = ::writev(fd, pieces, count);
    if (put < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT)) continue;
      return false;
    }
    if (put == 0) return false;
    auto done = static_cast<std::size_t>(put);
    while (count > 0 && done >= pieces->iov_len) {
      done -= pieces->iov_len;
      ++pieces;
      --count;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
}

// bytes as one line of the server's error log holds them: control bytes,
// DEL and the backslash as \xHH ("\\" for the backslash), so that a path
// from a client can neither begin a line nor forge an escape; at most limit
// bytes of it are shown, then "...".
std::string LogText(std::string_view bytes, std::size_t limit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes.substr(0, limit)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      text += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F) {
      text += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xF]};
    } else {
      text += c;
    }
  }
  if (bytes.size() > limit) text += "...";
  return text;
}

// Writes the failure answer's line to standard error, which the web server
// takes into its error log: the program, the path info, the reason.
void LogFailure(const std::string& reason) noexcept {
  try {
    const char* path_info = std::getenv("PATH_INFO");
    const std::string line = "pindrel: failure answer 500 for path info \"" +
                             LogText(path_info == nullptr ? "" : path_info, 256) + "\": " + reason + "\n";
    iovec piece{const_cast<char*>(line.data()), line.size()};
    WriteAll(STDERR_FILENO, &piece, 1);
  } catch (...) {
    // Out of memory: the answer still goes out.
  }
}

// A reader that has gone away must cost us the rest of the answer, not the
// process: with SIGPIPE ignored a write to a closed pipe fails with EPIPE.
void IgnoreBrokenPipe() noexcept { ::signal(SIGPIPE, SIG_IGN); }

}  // namespace

std::string GetCGIVariable(std::string_view name) {
  if (!CGIEnvironment) return {};
  std::string_view value = ValueIn(*CGIEnvironment, name);
  if (value.empty()) {
    std::string prefixed = "HTTP_";
    prefixed.append(name);
    value = ValueIn(*CGIEnvironment, prefixed);
  }
  return std::string(value);
}

void ReadCGIRequestFrom(const char* const* envp, int input_fd) {
  CGIEnvironment.emplace();
  for (const char* const* entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
    CGIEnvironment->emplace_back(*entry);
  }
  for (const RequestText& text : kRequestTexts) *text.variable = GetCGIVariable(text.name);
  CONTENT_LENGTH = ConvertContentLength(GetCGIVariable("Content_Length"));
  POST_DATA.clear();
  if (SameIgnoringCase(REQUEST_METHOD, "POST") && CONTENT_LENGTH > 0) ReadPostData(input_fd, CONTENT_LENGTH);
}

void ReadCGIRequest() {
  std::string reason = "the request cannot be read";
  try {
    ReadCGIRequestFrom(environ, STDIN_FILENO);
    return;
  } catch (const ECGIReadError& failure) {
    // Any failure while reading gets the one failure answer below.
    reason = std::string(failure.what()) + ": " + std::strerror(failure.Error());
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (...) {
  }
  IgnoreBrokenPipe();
  LogFailure(reason);
  iovec answer{const_cast<char*>(kFailureAnswer), sizeof kFailureAnswer - 1};
  WriteAll(STDOUT_FILENO, &answer, 1);
  std::exit(0);
}

std::string FormatCGIHeaderBlock() {
  std::string status = "200 OK";
  if (!RESPONSE_REASON.empty() && RESPONSE_STATUS > 0) {
    status = std::to_string(RESPONSE_STATUS);
    status.append(" ").append(RESPONSE_REASON);
  }
  std::string block;
  AddHeaderLine(block, status, "Status: %s\r\n");
  // A page of UTF-8 text says so, that a browser shows it as such; any other
  // page, and any other content type, keeps the line as it is set.
  std::string_view content_type = RESPONSE_CONTENT_TYPE;
  if (content_type == "text/html" && IsUTF8BeyondASCII(RESPONSE_BODY)) content_type = "text/html; charset=utf-8";
  AddHeaderLine(block, content_type, "Content-Type: %s\r\n");
  AddHeaderLine(block, "no-cache", "Pragma: %s\r\n");
  AddHeaderLine(block, "no-cache", "Cache-Control: %s\r\n");
  block.append("Content:\r\n\r\n");
  return block;
}

void WriteCGIResponseTo(int output_fd) noexcept {
  try {
    CGIEnvironment.reset();
    IgnoreBrokenPipe();
    std::string header = FormatCGIHeaderBlock();
    // One system call for the whole answer in the usual case; the body's
    // bytes still go out only after every byte of the header.
    iovec pieces[2] = {{header.data(), header.size()}, {RESPONSE_BODY.data(), RESPONSE_BODY.size()}};
    WriteAll(output_fd, pieces, 2);
  } catch (...) {
    // A failed answer cannot be reported anywhere: the output is the channel.
  }
}

void WriteCGIResponse() noexcept { WriteCGIResponseTo(STDOUT_FILENO); }

std::int32_t ConvertContentLength(std::string_view text) noexcept {
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (text.empty()) return 0;
  if (text.front() == '$' || text.front() == 'x' || text.front() == 'X') return ConvertHexadecimal(text.substr(1));
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ConvertHexadecimal(text.substr(2));
  }
  return ConvertDecimal(text);
}

}  // namespace pindrel
