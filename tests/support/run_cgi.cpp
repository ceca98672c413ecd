#include "support/run_cgi.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/fastcgi_client.h"

namespace testing_support {

namespace {

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("cannot write the request body");
    }
    done += static_cast<std::size_t>(n);
  }
}

// How long the slow ends wait before they give or take bytes: long enough
// for the program to find them not ready.
constexpr auto kPause = std::chrono::milliseconds(200);

// The socket of the long-lived FastCGI talvinor that every whole-program
// request is sent to as well, when the tests run in the mirror mode.
const char* MirrorSocket() { return std::getenv("TALVINOR_TEST_FASTCGI_SOCKET"); }

bool IsTalvinor(const std::string& program) {
  return program.size() >= 9 && program.compare(program.size() - 9, 9, "/talvinor") == 0;
}

CgiResult RunOnce(const std::string& program, const CgiRequest& request);

// Sends the request to the FastCGI process too and expects the CGI answer
// byte for byte. A home page written across a change of second carries
// another cookie expiry, so a difference is checked once more against a
// second CGI answer made after it.
void ExpectSameOverFastCgi(const std::string& program, const CgiRequest& request, const CgiResult& cgi) {
  const FastCgiAnswer fastcgi = SendFastCgi(MirrorSocket(), request.env, request.body);
  if (fastcgi.output == cgi.output && fastcgi.ended && fastcgi.sent) return;
  const CgiResult again = RunOnce(program, request);
  EXPECT_TRUE(fastcgi.connected) << "the FastCGI process at " << MirrorSocket() << " took no connection";
  EXPECT_TRUE(fastcgi.ended) << "the FastCGI process did not end the request";
  EXPECT_TRUE(fastcgi.sent) << "the FastCGI process closed the connection before it had the whole request";
  EXPECT_TRUE(fastcgi.output == again.output) << "over FastCGI the answer differs from the CGI answer; CGI:\n"
                                              << again.output << "\nFastCGI:\n"
                                              << fastcgi.output;
}

// The server run (the postgresql.<case> copies, tests/postgresql/): the
// folder of the PostgreSQL fixture, whose file uri holds the URI of the
// server's copy of the sample database and whose fastcgi/socket is the
// long-lived FastCGI talvinor-postgresql whose own alias names it.
const char* ServerFixture() { return std::getenv("TALVINOR_TEST_POSTGRESQL"); }

std::string ServerSampleUri() {
  std::ifstream in(std::string(ServerFixture()) + "/uri");
  std::string uri;
  std::getline(in, uri);
  return uri;
}

// True when the request reads the installed sample database: its alias is
// unset (the sample beside the program) or names the stage's copy.
bool ReadsSample(const CgiRequest& request) {
  const std::string staged = std::string(TEST_STAGE_DIR) + "/share/talvinor/dbdemos.sqlite";
  for (const auto& [name, value] : request.env) {
    if (name == "TALVINOR_ALIAS_DBDEMOS") return value.empty() || value == staged;
  }
  return true;
}

// The answer of the server's copy must be the file's byte for byte; only
// a failure page may say otherwise (the engine's own texts differ), and it
// must then be a failure page too. A home page written across a change of
// second is compared once more with a fresh answer of the file's.
void ExpectSameFromServer(const std::string& what, const std::string& from_server, const std::string& program,
                          const CgiRequest& request, const CgiResult& cgi) {
  const auto agrees = [&](const std::string& file) {
    if (file.rfind("Status: 500 ", 0) == 0) return from_server.rfind("Status: 500 ", 0) == 0;
    return from_server == file;
  };
  if (agrees(cgi.output)) return;
  const std::string again = RunOnce(program, request).output;
  EXPECT_TRUE(agrees(again)) << what << " answers otherwise than the file's database; file:\n"
                             << again << "\n"
                             << what << ":\n"
                             << from_server;
}

// talvinor-postgresql answers every request as talvinor does (it is the
// same module); a request that reads the sample, also with the alias
// naming the server's copy, as CGI and over its FastCGI process.
void ExpectSameFromServerProgram(const std::string& program, const CgiRequest& request, const CgiResult& cgi) {
  const std::string server_program = program + "-postgresql";
  ExpectSameFromServer("talvinor-postgresql on the file", RunOnce(server_program, request).output, program, request,
                       cgi);
  if (!ReadsSample(request)) return;
  const std::string uri = ServerSampleUri();
  ASSERT_FALSE(uri.empty()) << "no URI in " << ServerFixture();
  CgiRequest on_server = request;
  bool named = false;
  for (auto& [name, value] : on_server.env) {
    if (name == "TALVINOR_ALIAS_DBDEMOS") {
      value = uri;
      named = true;
    }
  }
  if (!named) on_server.env.emplace_back("TALVINOR_ALIAS_DBDEMOS", uri);
  ExpectSameFromServer("the server's copy over CGI", RunOnce(server_program, on_server).output, program, request, cgi);
  if (request.stdin_kind == Stdin::kDirectory) return;
  // The FastCGI process's own alias names the server's copy; a request that
  // named the stage's file names it instead.
  CgiRequest over_fastcgi = request;
  for (auto& [name, value] : over_fastcgi.env) {
    if (name == "TALVINOR_ALIAS_DBDEMOS") value = uri;
  }
  const std::string socket = std::string(ServerFixture()) + "/fastcgi/socket";
  const FastCgiAnswer fastcgi = SendFastCgi(socket, over_fastcgi.env, over_fastcgi.body);
  EXPECT_TRUE(fastcgi.connected && fastcgi.ended && fastcgi.sent)
      << "the FastCGI talvinor-postgresql at " << socket << " did not take and end the request";
  ExpectSameFromServer("the server's copy over FastCGI", fastcgi.output, program, request, cgi);
}

}  // namespace

CgiResult RunCgi(const std::string& program, const CgiRequest& request) {
  CgiResult result = RunOnce(program, request);
  // Requests that only a CGI process can get (an unreadable standard input,
  // an output closed before the start) are not mirrored.
  const bool mirrored = IsTalvinor(program) && request.stdin_kind != Stdin::kDirectory && !request.close_stdout;
  if (MirrorSocket() != nullptr && mirrored) ExpectSameOverFastCgi(program, request, result);
  if (ServerFixture() != nullptr && IsTalvinor(program) && !request.close_stdout) {
    ExpectSameFromServerProgram(program, request, result);
  }
  return result;
}

namespace {

CgiResult RunOnce(const std::string& program, const CgiRequest& request) {
  int in_fd = -1;
  int late_body_fd = -1;
  if (request.stdin_kind == Stdin::kDirectory) {
    in_fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } else if (request.stdin_kind == Stdin::kLatePipe) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make a pipe");
    in_fd = in[0];
    late_body_fd = in[1];
  } else {
    in_fd = ::memfd_create("cgi-body", MFD_CLOEXEC);
    if (in_fd >= 0) {
      WriteAll(in_fd, request.body);
      ::lseek(in_fd, 0, SEEK_SET);
    }
  }
  if (in_fd < 0) throw std::runtime_error("cannot make standard input");

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  // A file, not a pipe: the program may write it all before its answer is read.
  const int err_fd = ::memfd_create("cgi-errors", MFD_CLOEXEC);
  if (err_fd < 0) throw std::runtime_error("cannot make standard error");
  if (request.close_stdout) {
    ::close(out[0]);
    out[0] = -1;
  }
  if (request.slow_stdout) {
    // Only the program's end is non-blocking; the two ends are separate
    // open files.
    ::fcntl(out[1], F_SETPIPE_SZ, 4096);
    ::fcntl(out[1], F_SETFL, ::fcntl(out[1], F_GETFL) | O_NONBLOCK);
  }

  std::vector<std::string> env_texts;
  for (const auto& [name, value] : request.env) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    // The child starts with SIGPIPE at its default action, as under a web server.
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in_fd, 0);
    ::dup2(out[1], 1);
    ::dup2(err_fd, 2);
    if (request.user >= 0) {
      const auto id = static_cast<uid_t>(request.user);
      if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(126);
    }
    // A pending alarm outlives execve: it bounds the program's run.
    if (request.time_limit > 0) ::alarm(request.time_limit);
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(out[1]);

  CgiResult result;
  if (late_body_fd >= 0) {
    std::this_thread::sleep_for(kPause);
    ::fcntl(late_body_fd, F_SETFL, ::fcntl(late_body_fd, F_GETFL) & ~O_NONBLOCK);
    WriteAll(late_body_fd, request.body);
    ::close(late_body_fd);
  }
  if (request.slow_stdout) std::this_thread::sleep_for(kPause);
  if (out[0] >= 0) {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  {
    char buffer[65536];
    ssize_t n = 0;
    off_t at = 0;
    while ((n = ::pread(err_fd, buffer, sizeof buffer, at)) > 0) {
      result.errors.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    ::close(err_fd);
  }
  // A program that crashed may have said why (a sanitizer's report): the
  // test's own output shows it.
  if (result.signal != 0 || result.exit_code != 0) std::fwrite(result.errors.data(), 1, result.errors.size(), stderr);
  if (request.stdin_kind == Stdin::kBytes) result.stdin_consumed = static_cast<long>(::lseek(in_fd, 0, SEEK_CUR));
  ::close(in_fd);
  return result;
}

}  // namespace

std::string StagedProgram(const std::string& name) { return std::string(TEST_STAGE_DIR) + "/lib/cgi-bin/" + name; }

}  // namespace testing_support
