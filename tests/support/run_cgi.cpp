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

}  // namespace

CgiResult RunCgi(const std::string& program, const CgiRequest& request) {
  CgiResult result = RunOnce(program, request);
  // Requests that only a CGI process can get (an unreadable standard input,
  // an output closed before the start) are not mirrored.
  if (MirrorSocket() != nullptr && IsTalvinor(program) && request.stdin_kind != Stdin::kDirectory &&
      !request.close_stdout) {
    ExpectSameOverFastCgi(program, request, result);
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
