#pragma once
// Serving many requests in one process, as a FastCGI application under a
// process manager (a web server's FastCGI module, spawn-fcgi). The FastCGI
// library's types stay inside fastcgi_application.cpp.

namespace talvinor {

class TCGIApplication;

// True when standard input is a socket that listens rather than a connected
// one: the process was started by a FastCGI process manager. The same test
// the FastCGI library makes, without starting the library, so that a CGI
// process pays one system call for it.
bool StartedAsFastCGI() noexcept;

// Accepts requests on standard input and serves each like a CGI request:
// the request's parameters are its CGI variables, its body the input, the
// answer goes back to the server. Each request gets a web module of its own,
// destroyed when it is answered, and the process variables of
// adopted_variables.h as the request gives them. SIGTERM or SIGUSR1 ends the
// loop once the request being served is answered; SIGPIPE is ignored. The
// application's ListeningProc runs once before the first request, and its
// RequestReadProc not at all; its RequestDoneProc after each request.
// Returns when told to stop or when the listening socket fails.
void ServeFastCGI(TCGIApplication& application) noexcept;

}  // namespace talvinor
