#pragma once
// Runs talvinor as a FastCGI application, as a process manager does (standard
// input is a listening Unix socket), and sends it requests as a web server
// does: the CGI variables as the request's parameters, the body as its input.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace testing_support {

using FastCgiVariables = std::vector<std::pair<std::string, std::string>>;

// FastCGI application processes on one socket in a fresh temporary folder,
// as a process manager's pool. The destructor kills a process still running
// and removes the folder.
class FastCgiServer {
 public:
  // Starts processes copies of program with exactly env as their environment.
  explicit FastCgiServer(const std::string& program, const FastCgiVariables& env = {}, int processes = 1);
  FastCgiServer(const FastCgiServer&) = delete;
  FastCgiServer& operator=(const FastCgiServer&) = delete;
  ~FastCgiServer();

  const std::string& Socket() const noexcept { return socket_; }
  // What the processes wrote to their standard error so far (the lines of
  // each request go back on its own error stream: FastCgiAnswer::errors).
  std::string Errors() const;
  // The first process's id.
  pid_t Pid() const noexcept { return processes_.front().pid; }
  // Every process's id, in the order they were started.
  std::vector<pid_t> Pids() const;
  // True while a process has not ended.
  bool Running();
  // Sends signal (none when 0) to every process and waits for their end;
  // returns their exit code when all exited with the same, else -1, as when
  // one did not exit normally or not within timeout_ms.
  int Stop(int signal, int timeout_ms = 10000);

 private:
  struct TProcess {
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
  };
  TempFolder folder_{"fastcgi"};
  std::string socket_;
  std::string errors_;
  std::vector<TProcess> processes_;
};

struct FastCgiAnswer {
  std::string output;      // the bytes of the request's output stream
  std::string errors;      // the bytes of its error stream
  bool ended = false;      // the application ended the request
  bool connected = false;  // the socket took the connection
  bool sent = false;       // the whole request, body and all, was taken
};

// Sends one request and reads its answer. With read_limit, the connection is
// closed once that many output bytes have come: a client that goes away.
// before_last_byte, when set, runs after all of the body but its last byte
// has been sent (a request that the application is in the middle of).
// before_first_byte, when set, runs once the connection is made and before
// any byte is sent (a server that connects and writes a moment later).
FastCgiAnswer SendFastCgi(const std::string& socket, const FastCgiVariables& env, const std::string& body,
                          std::size_t read_limit = static_cast<std::size_t>(-1),
                          const std::function<void()>& before_last_byte = {},
                          const std::function<void()>& before_first_byte = {});

// Sends the start of a request, its parameters and body_part of its body, then
// closes the connection without ending the body: a client that goes away
// while its body is being read.
void AbandonFastCgi(const std::string& socket, const FastCgiVariables& env, const std::string& body_part);

// A client that starts a request and then sends nothing more while the
// connection stays open: a request stalled in its parameters (params_whole
// false: the start and the first half of the parameters' bytes) or in its
// body (params_whole true: the start, every parameter and body_part of the
// body). The destructor closes the connection.
class StalledFastCgi {
 public:
  StalledFastCgi(const std::string& socket, const FastCgiVariables& env, bool params_whole,
                 const std::string& body_part = "");
  StalledFastCgi(const StalledFastCgi&) = delete;
  StalledFastCgi& operator=(const StalledFastCgi&) = delete;
  ~StalledFastCgi();

  bool Connected() const noexcept { return fd_ >= 0; }
  // Waits up to timeout_ms for the application to close the connection
  // (whatever it wrote first); true when it did.
  bool ClosedWithin(int timeout_ms);

 private:
  int fd_ = -1;
};

}  // namespace testing_support
