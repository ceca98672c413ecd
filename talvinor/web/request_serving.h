#pragma once
// Serving one request, whichever way it came: a CGI process's environment
// and standard streams, or a FastCGI connection's parameters and streams
// (fastcgi_application.h). The way it came supplies only the three channels.
#include "web/cgi_channels.h"

namespace talvinor {

class TWebApplication;

// Serves one request over the given channels: makes the request (reading its
// body), runs after_read when not null, makes the response, has application
// handle the request, and destroys both. Any failure that escapes is
// answered on output with the process failure answer. error_log, when not
// null, is the request's error log (web_request.h): each failure answer
// writes its line there (failure_log.h).
void ServeRequest(TWebApplication& application, const TCGIEnvironment& environment, TInputChannel& input,
                  TOutputChannel& output, TOutputChannel* error_log, void (*after_read)()) noexcept;

}  // namespace talvinor
