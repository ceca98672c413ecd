// The test script's request reading and answer: the input is the process
// environment, NAME=VALUE a line, an empty line, then the standard input.
// The body must be exactly the content length, padded when the input ends
// early, and the answer a whole CGI answer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "escape_html.h"
#include "fuzz_check.h"
#include "wynCGI.h"

namespace {

// A file in memory holding bytes, read from its start.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) : fd_(memfd_create("fuzz", 0)) {
    if (fd_ < 0) fuzz::Finding("memfd_create failed");
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) fuzz::Finding("cannot fill the memory file");
      done += static_cast<std::size_t>(n);
    }
    lseek(fd_, 0, SEEK_SET);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  ~MemoryFile() { close(fd_); }
  int Fd() const { return fd_; }
  std::string Contents() const {
    std::string bytes;
    lseek(fd_, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
  }

 private:
  int fd_;
};

// Bodies are padded to the content length, so a large one would only
// measure the allocator.
constexpr std::int32_t kLargestBody = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::TRequestInput request = fuzz::SplitRequestInput({reinterpret_cast<const char*>(data), size});
  std::vector<std::string> entries;
  // An environment entry ends at its first zero byte, as the system's do.
  for (const auto& [name, value] : request.Environment) entries.emplace_back((name + "=" + value).c_str());
  std::vector<const char*> envp;
  for (const std::string& entry : entries) envp.push_back(entry.c_str());
  envp.push_back(nullptr);

  pindrel::CGIEnvironment = entries;
  const std::int32_t length = pindrel::ConvertContentLength(pindrel::GetCGIVariable("Content_Length"));
  const std::string method = pindrel::GetCGIVariable("REQUEST_METHOD");
  if (length > kLargestBody) return 0;

  const MemoryFile input(request.Body);
  pindrel::ReadCGIRequestFrom(envp.data(), input.Fd());
  if (pindrel::CONTENT_LENGTH != length) fuzz::Finding("CONTENT_LENGTH is not the conversion of its lookup");
  const bool post = method.size() == 4 && (method[0] | 0x20) == 'p' && (method[1] | 0x20) == 'o' &&
                    (method[2] | 0x20) == 's' && (method[3] | 0x20) == 't';
  if (post && length > 0) {
    std::string expected = request.Body.substr(0, static_cast<std::size_t>(length));
    expected.resize(static_cast<std::size_t>(length), '\x1A');
    if (pindrel::POST_DATA != expected) fuzz::Finding("the body is not the input padded to the content length");
  } else if (!pindrel::POST_DATA.empty()) {
    fuzz::Finding("a body read for a request that has none");
  }
  if (pindrel::QUERY_STRING != pindrel::GetCGIVariable("QUERY_STRING")) fuzz::Finding("QUERY_STRING differs");

  pindrel::RESPONSE_BODY = "QUERY_STRING = " + pindrel::EscapeHTML(pindrel::QUERY_STRING) +
                           "<br>PATH_INFO = " + pindrel::EscapeHTML(pindrel::PATH_INFO);
  const MemoryFile output("");
  pindrel::WriteCGIResponseTo(output.Fd());
  const std::string answer = output.Contents();
  fuzz::CheckAnswer(answer, false);
  if (fuzz::BodyOf(answer) != pindrel::RESPONSE_BODY) fuzz::Finding("the answer's body is not the page");
  for (const std::string* shown : {&pindrel::QUERY_STRING, &pindrel::PATH_INFO}) {
    if (pindrel::EscapeHTML(*shown).find_first_of("<>\"") != std::string::npos) fuzz::Finding("markup not escaped");
  }
  return 0;
}
