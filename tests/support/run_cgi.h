#pragma once
// Runs a CGI program as a web server does: a fresh process with exactly the
// given environment, the body on standard input, the answer read from
// standard output. Whole-program tests compare that answer byte for byte.
//
// RunCgi also checks the FastCGI mode on the side. When
// TALVINOR_TEST_FASTCGI_SOCKET names a socket (the fastcgi.<case> copies of
// the program and pages tests, tests/CMakeLists.txt), every request to
// talvinor is sent to the long-lived FastCGI process there as well, and
// RunCgi adds a test failure unless that process takes the whole request,
// ends it, and answers it byte for byte as the CGI process did (a home page
// across a change of second is compared once more with a fresh CGI answer).
// Requests only a CGI process can get are not sent: a standard input that
// is a folder, an output closed before the start.
//
// When TALVINOR_TEST_POSTGRESQL names the PostgreSQL fixture's folder (the
// postgresql.<case> copies, tests/postgresql/CMakeLists.txt), every request
// to talvinor is also run through talvinor-postgresql, which must answer
// it byte for byte; one that reads the sample database runs once more with
// the alias naming the server's copy, as CGI and over the fixture's FastCGI
// talvinor-postgresql, and must answer the same bytes (a failure page may
// differ in its text, but is a failure page).
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

enum class Stdin {
  kBytes,      // standard input is a file holding CgiRequest::body
  kDirectory,  // standard input is a directory: every read fails with EISDIR
  kLatePipe,   // a non-blocking pipe; CgiRequest::body is written after a pause
};

struct CgiRequest {
  std::vector<std::pair<std::string, std::string>> env;
  std::string body;
  Stdin stdin_kind = Stdin::kBytes;
  // When true, standard output is a pipe whose reading end is already closed.
  bool close_stdout = false;
  // When true, standard output is a non-blocking pipe of one page (4 KiB)
  // that is read only after a pause: the program finds it full.
  bool slow_stdout = false;
  // The user and group id the program runs as (the caller must be root);
  // -1 keeps the caller's.
  int user = -1;
  // The program is ended by SIGALRM after this many seconds; 0: no limit.
  unsigned time_limit = 0;
};

struct CgiResult {
  std::string output;       // everything written to standard output
  std::string errors;       // everything written to standard error
  int exit_code = -1;       // -1 when the process did not exit normally
  int signal = 0;           // the signal that ended it, if any
  long stdin_consumed = 0;  // how many bytes of standard input were read
  double seconds = 0;       // from the start of the process to its end
};

CgiResult RunCgi(const std::string& program, const CgiRequest& request);

// The path of an installed program of the test stage: STAGE/lib/cgi-bin/name.
std::string StagedProgram(const std::string& name);

}  // namespace testing_support
