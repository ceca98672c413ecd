// A whole request of the application in process: the input is the CGI
// environment, NAME=VALUE a line, an empty line, then the body. Each request
// gets a fresh application and web module over the sample database. Every
// answer must be a whole CGI answer whose Content-Length is its body's size,
// and a picture must be a whole JPEG. A request without a protocol is
// answered with the bare body, which only the sanitizers check.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "talvinor_request.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The data comes from the sample database of the build, never from the
  // installed one.
  setenv("TALVINOR_ALIAS_DBDEMOS", FUZZ_SAMPLE_DATABASE, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TRequestInput request = fuzz::SplitRequestInput({reinterpret_cast<const char*>(data), size});
  const fuzz::TAnswer served = fuzz::ServeTalvinor(std::move(request.Environment), std::move(request.Body));
  // Set FUZZ_SHOW_ANSWER to see what an input is answered with.
  if (std::getenv("FUZZ_SHOW_ANSWER") != nullptr) std::fwrite(served.Bytes.data(), 1, served.Bytes.size(), stdout);
  if (!served.WithHeader) return 0;
  const std::string& answer = served.Bytes;
  if (fuzz::HeaderOf(answer, "Content-Type") == "image/jpeg") {
    const std::string_view body = fuzz::BodyOf(answer);
    if (!body.starts_with("\xFF\xD8") || !body.ends_with("\xFF\xD9")) fuzz::Finding("a picture that is no whole JPEG");
  }
  return 0;
}
