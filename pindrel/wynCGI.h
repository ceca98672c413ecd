#pragma once
// wynCGI: Pindrel's own CGI/1.1 layer. It turns the process environment and
// standard input into process-wide request variables, and process-wide
// response variables into the CGI answer on standard output.
//
// Calling order: ReadCGIRequest once at the start, then read the request
// variables and set the response variables, then WriteCGIResponse once as the
// last step. Every text is a byte string carrying its own length; no byte is
// ever translated, though a page of UTF-8 text is labelled as such. The unit uses nothing beyond the C++ library and
// POSIX.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pindrel {

// A read from the request's input failed with the system error number
// Error(); the end of input is never one.
class ECGIReadError : public std::exception {
 public:
  explicit ECGIReadError(int error) noexcept : error_(error) {}
  const char* what() const noexcept override { return "the request body cannot be read"; }
  int Error() const noexcept { return error_; }

 private:
  int error_;
};

// The process environment, one name=value text per entry in the operating
// system's order. Absent before ReadCGIRequest and after WriteCGIResponse.
extern std::optional<std::vector<std::string>> CGIEnvironment;

// Request variables, each filled by ReadCGIRequest from the lookup of its own
// name (see GetCGIVariable); empty until then.
extern std::string SYSTEMROOT;
extern std::string WINDIR;
extern std::string COMSPEC;
extern std::string SERVER_ADMIN;
extern std::string AUTH_TYPE;
extern std::string CONTENT_TYPE;
extern std::string GATEWAY_INTERFACE;
extern std::string PATH_INFO;
extern std::string PATH_TRANSLATED;
extern std::string REMOTE_ADDR;
extern std::string REMOTE_HOST;
extern std::string REMOTE_IDENT;
extern std::string REMOTE_USER;
extern std::string REQUEST_METHOD;
extern std::string SCRIPT_NAME;
extern std::string SERVER_NAME;
extern std::string SERVER_PORT;
extern std::string SERVER_PROTOCOL;
extern std::string SERVER_SOFTWARE;
extern std::string HTTP_ACCEPT;
extern std::string HTTP_USER_AGENT;
extern std::string HTTP_REFERER;
extern std::string HTTP_COOKIE;
extern std::string QUERY_STRING;
// The lookup of "Content_Length" read by ConvertContentLength; 0 until then.
extern std::int32_t CONTENT_LENGTH;
// The body of a POST request: exactly CONTENT_LENGTH bytes, the input as it
// came, padded with bytes 26 when the input ended early. Empty otherwise.
extern std::string POST_DATA;

// Response variables, read by WriteCGIResponse.
extern std::int32_t RESPONSE_STATUS;       // 200 at start
extern std::string RESPONSE_REASON;        // empty at start
extern std::string RESPONSE_CONTENT_TYPE;  // "text/html" at start
extern std::string RESPONSE_BODY;          // empty at start; written as it is

// The value of a variable: the first entry of CGIEnvironment whose name (the
// text before its first "=") equals name, letter case ignored, gives
// everything after that "="; when that is empty or missing, the same lookup of
// "HTTP_" + name is taken. Empty text when CGIEnvironment is absent.
std::string GetCGIVariable(std::string_view name);

// Reads the request from the process environment and standard input (see
// ReadCGIRequestFrom). Does not return on failure: it writes the answer
// "Status: 500 Internal Server Error" followed by an empty line, and to
// standard error (the server's error log) one line
//   pindrel: failure answer 500 for path info "<PATH_INFO>": <reason>
// (the path info with control bytes escaped, at most 256 bytes of it), and
// ends the process with exit code 0.
void ReadCGIRequest();

// Reads the request from the environment envp (a null-terminated array of
// name=value texts) and, for a POST with a positive CONTENT_LENGTH, exactly
// CONTENT_LENGTH bytes of the input descriptor input_fd; any other request
// leaves input_fd untouched. Every request variable and CGIEnvironment are
// replaced. Throws ECGIReadError on a read error and std::bad_alloc when
// memory runs out; the end of input is no failure.
void ReadCGIRequestFrom(const char* const* envp, int input_fd);

// Writes the answer to standard output (see WriteCGIResponseTo).
void WriteCGIResponse() noexcept;

// Releases CGIEnvironment, then writes FormatCGIHeaderBlock() and then
// RESPONSE_BODY to output_fd. Ignores SIGPIPE for the process; a failure while
// forming or writing the answer ends the writing and is dropped silently.
void WriteCGIResponseTo(int output_fd) noexcept;

// The header block of the answer: "Status: ", the status text ("%d %s" of
// RESPONSE_STATUS and RESPONSE_REASON when the reason is not empty and the
// status above 0, else "200 OK"), then "Content-Type: " with
// RESPONSE_CONTENT_TYPE when that is not empty ("text/html; charset=utf-8"
// in place of exactly "text/html" when RESPONSE_BODY is well-formed UTF-8
// holding a byte outside ASCII, IsUTF8BeyondASCII), "Pragma: no-cache",
// "Cache-Control: no-cache", "Content:" and an empty line, each line ending in
// CR LF. Throws std::bad_alloc.
std::string FormatCGIHeaderBlock();

// Reads a content length: after any leading spaces, either an optionally
// signed decimal number within the signed 32-bit range, or an unsigned
// hexadecimal number of at most 32 bits behind "$", "x", "X", "0x" or "0X",
// taken as a signed 32-bit pattern; nothing may follow. Every other text,
// empty and all-space texts included, gives 0.
std::int32_t ConvertContentLength(std::string_view text) noexcept;

}  // namespace pindrel
