#include "support/run_cgi.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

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

}  // namespace

CgiResult RunCgi(const std::string& program, const CgiRequest& request) {
  int in_fd = -1;
  if (request.stdin_kind == Stdin::kDirectory) {
    in_fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  if (request.close_stdout) {
    ::close(out[0]);
    out[0] = -1;
  }

  std::vector<std::string> env_texts;
  for (const auto& [name, value] : request.env) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("cannot fork");
  if (pid == 0) {
    // The child starts with SIGPIPE at its default action, as under a web server.
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in_fd, 0);
    ::dup2(out[1], 1);
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(out[1]);

  CgiResult result;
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
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  if (request.stdin_kind == Stdin::kBytes) result.stdin_consumed = static_cast<long>(::lseek(in_fd, 0, SEEK_CUR));
  ::close(in_fd);
  return result;
}

std::string StagedProgram(const std::string& name) { return std::string(TEST_STAGE_DIR) + "/lib/cgi-bin/" + name; }

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace testing_support
