#pragma once
// The two answers by which a failure reaches the client.
#include <exception>
#include <string>
#include <string_view>

namespace talvinor {

// The message of a failure: Message() of the program's own failures, "Out of
// memory" when memory ran out, what() of anything else.
std::string FailureMessage(const std::exception& failure);

// The name of a failure's kind: ClassName() of the program's own failures,
// "EOutOfMemory" when memory ran out, "Exception" for anything else.
std::string FailureKind(const std::exception& failure);

// The page of the dispatch failure answer, with message and path_info
// HTML-escaped:
//   <html><body><h1>Internal Application Error</h1>CRLF
//   <p>message CRLF
//   <p><hr width="100%"><i>path_info</i></body></html>
std::string DispatchFailurePage(std::string_view message, std::string_view path_info);

// The whole process failure answer, header block included: a "Status: 500"
// line with the message (each CR or LF a blank, so the header stays whole),
// Content-Type ("text/html", labelled as web/content_type_label.h says by the
// page's bytes) and Content-Length, the empty line, and a four-line page that
// names the kind and the message, both HTML-escaped.
std::string ProcessFailureAnswer(std::string_view kind, std::string_view message);

}  // namespace talvinor
