#pragma once
// Serving many requests in one process, as a FastCGI application under a
// process manager (a web server's FastCGI module, spawn-fcgi).
//
// The life of a FastCGI process:
//   start    The program registers its module class and its hooks on the
//            application (talvinor.cpp) and runs it; the application finds
//            a listening socket on standard input (StartedAsFastCGI) and
//            comes here. The library is set up, the heap is kept between
//            requests (serving_heap.h), the stop signals are caught and the
//            read deadline's timer is made.
//   check    The application's VariablesProc looks at the process's own
//            environment; its lines go to the process's standard error.
//   confine  The application's ListeningProc runs once: the program keeps
//            its database connections from now on and confines the process
//            to what serving takes (request_confinement.h).
//   per request
//     accept  The process waits for a connection, woken in turn with the
//             pool's other idle processes (after a tenth of a second without
//             one it gives its free heap back), and accepts it with its
//             request's parameters (fastcgi_connection.h), which, with the
//             body, must come within the read deadline (fastcgi_signals.h).
//     check   The application's VariablesProc looks at the request's
//             parameters; its lines go back on the request's error stream,
//             as do the lines of a failure answer (failure_log.h).
//     adopt   The variables the program names (AdoptedVariables: locale,
//             time zone, database aliases) take the request's values in the
//             process environment, or the process's own (adopted_variables.h).
//     serve   The request is served over the connection's channels
//             (fastcgi_channels.h) as a CGI request is (request_serving.h).
//     release The request's web module is destroyed.
//     end snapshot
//             The application's RequestDoneProc runs: the program ends the
//             request's read snapshots on the connections it keeps.
//     end     The end of the answer is sent and the connection closed; the
//             variables the request set go, unless they are a few.
//   stop     SIGTERM or SIGUSR1 ends the loop once the request in hand is
//            answered (one still being read gets a second at most), SIGHUP
//            once it is answered however long its reading takes within its
//            deadline, as does a failure of the listening socket; the program
//            then closes its kept connections and exits with status 0.
//            Connections still waiting on the socket stay there for the next
//            process the supervisor starts on it.
// Nothing a request sees is left from an earlier one: its module, cookies,
// content and datasets are its own, and the process variables are its own
// or the process's.

namespace talvinor {

class TWebApplication;

// True when standard input is a socket that listens rather than a connected
// one: the process was started by a FastCGI process manager. The same test
// the FastCGI library makes, without starting the library, so that a CGI
// process pays one system call for it.
bool StartedAsFastCGI() noexcept;

// Accepts requests on standard input and serves each like a CGI request, as
// above: the request's parameters are its CGI variables, its body the input,
// the answer goes back to the server. SIGPIPE is ignored. The application's
// RequestReadProc does not run. Returns when told to stop, when the
// listening socket fails, or at once when ListeningProc throws (a process
// that cannot be made safe to serve serves nothing).
void ServeFastCGI(TWebApplication& application) noexcept;

}  // namespace talvinor
