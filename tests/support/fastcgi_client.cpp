/*
 * Starts a program as processes sharing one listening Unix socket, and speaks the client side of
 * FastCGI to such a socket. Requests are built as byte strings first: RequestHead and the senders
 * append records to a buffer through Record, and WriteAll then puts it on a connection made by
 * Connect. A stream, parameters or body, stays open until an empty record of its type follows, and
 * the senders differ mainly in whether they write that record. On the process side, Running is the
 * step that collects ended children; Stop and the destructor build on it.
 */
#include "support/fastcgi_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

constexpr std::uint8_t kBeginRequest = 1;
constexpr std::uint8_t kEndRequest = 3;
constexpr std::uint8_t kParams = 4;
constexpr std::uint8_t kStdin = 5;
constexpr std::uint8_t kStdout = 6;
constexpr std::uint8_t kStderr = 7;
constexpr std::uint16_t kResponder = 1;
constexpr std::uint16_t kRequestId = 1;

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero has to fit too, so a path as long as sun_path is already refused.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Appends content as one or more records, each an 8-byte header followed by its bytes. The
// header's length field has 16 bits, so 70000 bytes become records of 65535 and 4465. The loop
// body runs at least once, so empty content still gives a header with length 0, which is how a
// stream is ended.
void Record(std::string& out, std::uint8_t type, const std::string& content) {
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(content.size() - at, 65535);
    const char header[8] = {1,
                            static_cast<char>(type),
                            0,
                            static_cast<char>(kRequestId),
                            static_cast<char>((n >> 8) & 0xff),
                            static_cast<char>(n & 0xff),
                            0,
                            0};
    out.append(header, sizeof header);
    out.append(content, at, n);
    at += n;
  } while (at < content.size());
}

// Appends a name or value length: one byte below 128, otherwise four bytes, high byte first, with
// the top bit set as the mark of the long form. 300 becomes 80 00 01 2C.
void Length(std::string& out, std::size_t n) {
  if (n < 128) {
    out += static_cast<char>(n);
  } else {
    out += static_cast<char>(((n >> 24) & 0x7f) | 0x80);
    out += static_cast<char>((n >> 16) & 0xff);
    out += static_cast<char>((n >> 8) & 0xff);
    out += static_cast<char>(n & 0xff);
  }
}

bool WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a connection closed by the other side into a false result; a plain write
    // would raise SIGPIPE and could end the test program.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// False on an error and also when the stream ends early, even partway through; a count of 0
// succeeds without reading.
bool ReadExactly(int fd, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

FastCgiServer::FastCgiServer(const std::string& program, const FastCgiVariables& env, int processes) {
  socket_ = folder_ / "socket";
  // Each child opens this file with O_APPEND, so the processes add to it without overwriting one
  // another.
  errors_ = folder_ / "errors";
  const sockaddr_un address = SocketAddress(socket_);
  // The socket listens before any fork, so a client can connect as soon as the constructor
  // returns; its connection waits in the queue until a process accepts it. SOCK_CLOEXEC drops this
  // descriptor at execve, while the copy made on descriptor 0 stays open.
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 64) != 0) {
    throw std::runtime_error("cannot listen on " + socket_);
  }
  std::vector<std::string> texts;
  for (const auto& [name, value] : env) texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers are taken only once texts is complete, since a growing vector would move its
  // strings and leave them dangling.
  for (auto& text : texts) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::string path = program;
  char* argv[] = {path.data(), nullptr};
  for (int i = 0; i < processes; ++i) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("cannot fork");
    if (pid > 0) {
      processes_.push_back({pid});
      continue;
    }
    // As a process manager starts it: the listening socket on standard
    // input, standard output and error closed, signals at their defaults.
    ::signal(SIGPIPE, SIG_DFL);
    // A blocked signal stays blocked across execve, so the mask inherited from the test is emptied
    // here.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(listener, 0);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    // Standard error into the folder's file, for the tests of what the
    // processes write there themselves.
    const int errors = ::open(errors_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(errors >= 0 ? errors : null, 2);
    ::execve(path.c_str(), argv, envp.data());
    ::_exit(127);
  }
  ::close(listener);
}

std::string FastCgiServer::Errors() const {
  std::ifstream in(errors_, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

FastCgiServer::~FastCgiServer() {
  // This body runs before the members are destroyed, so the processes are gone before folder_ is.
  if (Running()) Stop(SIGKILL);
}

std::vector<pid_t> FastCgiServer::Pids() const {
  std::vector<pid_t> pids;
  for (const TProcess& process : processes_) pids.push_back(process.pid);
  return pids;
}

// Collects every child that has ended, without waiting, and keeps its status for Stop. The loop
// goes on after finding a running one so that none is missed. A collected id is not waited for
// again: the system may give it to another process.
bool FastCgiServer::Running() {
  bool running = false;
  for (TProcess& process : processes_) {
    if (!process.ended && ::waitpid(process.pid, &process.status, WNOHANG) == process.pid) process.ended = true;
    running = running || !process.ended;
  }
  return running;
}

int FastCgiServer::Stop(int signal, int timeout_ms) {
  // Marks the processes that have already ended, so that the signal below is not sent to their
  // ids.
  Running();
  for (const TProcess& process : processes_) {
    if (!process.ended && signal != 0) ::kill(process.pid, signal);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // -2 means no exit code seen yet. Codes 0 and 0 give 0; 0 and 3 give -1, and -1 then stays,
  // since no normal exit code equals it.
  int code = -2;
  for (TProcess& process : processes_) {
    if (!process.ended) {
      ::kill(process.pid, SIGKILL);
      ::waitpid(process.pid, &process.status, 0);
      process.ended = true;
      code = -1;
      continue;
    }
    const int exit_code = WIFEXITED(process.status) ? WEXITSTATUS(process.status) : -1;
    if (code == -2) code = exit_code;
    if (code != exit_code) code = -1;
  }
  return code;
}

namespace {

// The records of a request up to its body: the start and the parameters.
std::string RequestHead(const FastCgiVariables& env) {
  std::string request;
  // The role is the first two bytes, high byte first; the zero flags byte asks the application to
  // close the connection after the request.
  const char begin[8] = {0, static_cast<char>(kResponder), 0, 0, 0, 0, 0, 0};
  Record(request, kBeginRequest, std::string(begin, sizeof begin));
  std::string params;
  // Both lengths come before both texts: the pair A, bc is encoded as 1, 2, A, b, c.
  for (const auto& [name, value] : env) {
    Length(params, name.size());
    Length(params, value.size());
    params += name;
    params += value;
  }
  // Without this check an empty env would write the closing empty record twice.
  if (!params.empty()) Record(request, kParams, params);
  Record(request, kParams, "");
  return request;
}

// Returns a descriptor the caller must close, or -1 when the connection is refused; failing to
// make a socket at all throws.
int Connect(const std::string& socket) {
  const sockaddr_un address = SocketAddress(socket);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("cannot make a socket");
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void AbandonFastCgi(const std::string& socket, const FastCgiVariables& env, const std::string& body_part) {
  const int fd = Connect(socket);
  if (fd < 0) return;
  std::string request = RequestHead(env);
  // An empty record would end the body, which must stay unfinished here.
  if (!body_part.empty()) Record(request, kStdin, body_part);
  WriteAll(fd, request);
  // Long enough for the application to be waiting for the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::close(fd);
}

FastCgiAnswer SendFastCgi(const std::string& socket, const FastCgiVariables& env, const std::string& body,
                          std::size_t read_limit, const std::function<void()>& before_last_byte,
                          const std::function<void()>& before_first_byte) {
  FastCgiAnswer answer;
  const int fd = Connect(socket);
  if (fd < 0) return answer;
  answer.connected = true;
  if (before_first_byte) before_first_byte();
  std::string request = RequestHead(env);
  // Holds what is sent after before_last_byte: for the body abc, request carries ab, and last
  // carries c and the closing empty record.
  std::string last;
  if (before_last_byte && !body.empty()) {
    Record(request, kStdin, body.substr(0, body.size() - 1));
    Record(last, kStdin, body.substr(body.size() - 1));
  } else if (!body.empty()) {
    Record(request, kStdin, body);
  }
  Record(last, kStdin, "");
  // The application may answer before it has read the whole body; what it
  // leaves unread does not matter.
  // A server sends the whole request before it reads the answer; one whose
  // sending fails takes the request for failed, whatever came back.
  answer.sent = WriteAll(fd, request);
  if (before_last_byte) before_last_byte();
  // WriteAll stands first so that the rest is tried even after a failed first part; the earlier
  // failure still counts.
  answer.sent = WriteAll(fd, last) && answer.sent;

  for (;;) {
    char header[8];
    if (!ReadExactly(fd, header, sizeof header)) break;
    const auto type = static_cast<std::uint8_t>(header[1]);
    // The casts to unsigned keep a byte above 127 from becoming negative: 01 F4 gives 256 + 244 =
    // 500.
    const std::size_t length =
        (static_cast<std::size_t>(static_cast<std::uint8_t>(header[4])) << 8) | static_cast<std::uint8_t>(header[5]);
    const auto padding = static_cast<std::size_t>(static_cast<std::uint8_t>(header[6]));
    std::string content(length + padding, '\0');
    // Padding is read along with the content, to keep the next header aligned, and then cut off.
    if (!ReadExactly(fd, content.data(), content.size())) break;
    content.resize(length);
    if (type == kStdout) {
      answer.output += content;
      // Checked after a whole record is added, so output may exceed read_limit; ended stays false
      // on this way out.
      if (answer.output.size() >= read_limit) break;
    } else if (type == kStderr) {
      answer.errors += content;
    } else if (type == kEndRequest) {
      answer.ended = true;
      break;
    }
  }
  ::close(fd);
  return answer;
}

StalledFastCgi::StalledFastCgi(const std::string& socket, const FastCgiVariables& env, bool params_whole,
                               const std::string& body_part)
    : fd_(Connect(socket)) {
  if (fd_ < 0) return;
  std::string request = RequestHead(env);
  // For the single pair A, bc the head is 16 + 13 + 8 = 37 bytes; 16 + 21 / 2 = 26 are kept, which
  // stops two bytes into the five of the parameters.
  if (params_whole) {
    if (!body_part.empty()) Record(request, kStdin, body_part);
  } else {
    // The begin record (16 bytes) and half of what follows it.
    request.resize(16 + (request.size() - 16) / 2);
  }
  WriteAll(fd_, request);
}

StalledFastCgi::~StalledFastCgi() {
  if (fd_ >= 0) ::close(fd_);
}

bool StalledFastCgi::ClosedWithin(int timeout_ms) {
  if (fd_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Worked out anew on each pass, so that arriving output or an interrupted call cannot extend
    // the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{fd_, POLLIN, 0};
    const int count = ::poll(&ready, 1, static_cast<int>(left));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    char scratch[4096];
    const ssize_t n = ::read(fd_, scratch, sizeof scratch);
    if (n < 0 && errno == EINTR) continue;
    // 0 is an orderly close; an error such as a connection reset counts as closed too. Bytes that
    // did arrive are dropped and the wait goes on.
    if (n <= 0) return true;
  }
}

}  // namespace testing_support
