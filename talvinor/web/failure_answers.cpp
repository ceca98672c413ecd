/*
 * Turns a caught failure into text for the client. FailureMessage and FailureKind reduce an
 * exception to two strings by testing its dynamic type, and the two answer builders put such
 * strings into HTML. DispatchFailurePage yields a body only, while ProcessFailureAnswer yields
 * header and body together.
 */
#include "web/failure_answers.h"

#include <algorithm>
#include <new>

#include "base/exceptions.h"
#include "web/content_type_label.h"
#include "web/html_escape.h"

namespace talvinor {

std::string FailureMessage(const std::exception& failure) {
  if (const auto* own = dynamic_cast<const Exception*>(&failure)) return own->Message();
  // The text of what() for bad_alloc varies between standard libraries, so a fixed wording is
  // given.
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "Out of memory";
  return failure.what();
}

std::string FailureKind(const std::exception& failure) {
  if (const auto* own = dynamic_cast<const Exception*>(&failure)) return own->ClassName();
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "EOutOfMemory";
  return "Exception";
}

std::string DispatchFailurePage(std::string_view message, std::string_view path_info) {
  return "<html><body><h1>Internal Application Error</h1>\r\n<p>" + HTMLEscape(message) +
         "\r\n<p><hr width=\"100%\"><i>" + HTMLEscape(path_info) + "</i></body></html>";
}

std::string ProcessFailureAnswer(std::string_view kind, std::string_view message) {
  // Built before the header, which needs its byte count and its charset label.
  const std::string body =
      "<html><title>Internal Server Error 500</title>\r\n"
      "<h1>Internal Server Error 500</h1><hr>\r\n"
      "Exception: " +
      HTMLEscape(kind) +
      "<br>\r\n"
      "Message: " +
      HTMLEscape(message) + "<br></html>\r\n";
  // A line break would end the Status line early; "a\r\nb" becomes "a", two blanks, "b".
  std::string status_message(message);
  std::replace_if(
      status_message.begin(), status_message.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return "Status: 500 " + status_message + "\r\n" +
         "Content-Type: " + std::string(LabelledContentType("text/html", body)) +
         "\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n" + "\r\n" + body;
}

}  // namespace talvinor
