#pragma once
// A stream socket listening for a test: on a free port of the loopback
// address, or at a path (a socket file, or an abstract name when it begins
// with '@'). Connections wait in its backlog; nothing accepts them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace testing_support {

// The address of a socket at path ('@' first: an abstract name).
inline sockaddr_un UnixAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  if (path.starts_with('@')) address.sun_path[0] = '\0';
  return address;
}

class TStreamListener {
 public:
  TStreamListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  explicit TStreamListener(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_un address = UnixAddress(path);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0)
      port_ = 1;
  }
  TStreamListener(const TStreamListener&) = delete;
  TStreamListener& operator=(const TStreamListener&) = delete;
  ~TStreamListener() { ::close(fd_); }
  // The TCP port (1 for a listener at a path), 0 when it could not listen.
  std::uint16_t Port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

}  // namespace testing_support
