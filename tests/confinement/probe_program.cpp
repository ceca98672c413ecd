// Talvinor's module and confinement as installed, with more actions that
// try what no request of the module does: create a file, run a program, read
// a file the process was not given, connect or make a socket. Each answers
// "done" when the kernel lets it through and fails with the system's reason
// when it is refused. A stand-in engine for server databases gives each
// connection URI a reach of its own, so that the confinement of an alias
// naming a server can be tried without a server's engine; one more action
// shows what the confinement would allow the aliases of the environment.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/exceptions.h"
#include "data/internal/server_engine.h"
#include "main.h"
#include "request_confinement.h"
#include "web/event_binding.h"
#include "web/web_application.h"
#include "web/web_request.h"
#include "web/web_response.h"

namespace {

using namespace talvinor;

[[noreturn]] void Refused(const std::string& what) { throw Exception(what + ": " + std::strerror(errno)); }

class TProbeModule final : public TCustomerInfoModule {
 public:
  TProbeModule() {
    using Self = TProbeModule;
    Actions().Add({
        {"ProbeCreate", "/probe/create", false, nullptr, BindEvent<&Self::CreateAction>(this)},
        {"ProbeRun", "/probe/run", false, nullptr, BindEvent<&Self::RunAction>(this)},
        {"ProbeRead", "/probe/read", false, nullptr, BindEvent<&Self::ReadAction>(this)},
        {"ProbeConnect", "/probe/connect", false, nullptr, BindEvent<&Self::ConnectAction>(this)},
        {"ProbeDatagram", "/probe/datagram", false, nullptr, BindEvent<&Self::DatagramAction>(this)},
        {"ProbeReach", "/probe/reach", false, nullptr, BindEvent<&Self::ReachAction>(this)},
    });
  }

  // Connects to port on the loopback address, or to the socket file socket.
  void ConnectAction(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    const std::string port = request.QueryField("port");
    const std::string socket_path = request.QueryField("socket");
    const int fd = ::socket(port.empty() ? AF_UNIX : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Refused("Cannot make a socket");
    int result = -1;
    if (port.empty()) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
      result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
      result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    const int error = errno;
    ::close(fd);
    errno = error;
    if (result != 0) Refused("Cannot connect to " + (port.empty() ? socket_path : "port " + port));
    response.SetContent("done");
  }

  void DatagramAction(TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) Refused("Cannot make a datagram socket");
    ::close(fd);
    response.SetContent("done");
  }

  // The database folders and server ports a process serving many requests
  // would be allowed, from its environment.
  void ReachAction(TWebActionItem&, TWebRequest&, TWebResponse& response, bool&) {
    std::string text = "folders:";
    for (const std::string& folder : DatabaseFoldersToAllow(true)) text += " " + folder;
    text += "\nports:";
    if (const std::optional<TServerReach> reach = ServerReachToAllow(true)) {
      for (const std::uint16_t port : reach->tcp_ports) text += " " + std::to_string(port);
      text += "\nsockets:";
      for (const std::string& folder : reach->socket_folders) text += " " + folder;
      text += "\nfiles:";
      for (const std::string& file : reach->readable_files) text += " " + file;
    }
    response.SetContent(text + "\n");
  }

  void CreateAction(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    const std::string path = request.QueryField("path");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) Refused("Cannot create " + path);
    ::close(fd);
    response.SetContent("done");
  }

  void RunAction(TWebActionItem&, TWebRequest&, TWebResponse&, bool&) {
    char program[] = "/bin/sh";
    char option[] = "-c";
    char script[] = "echo ran";
    char* argv[] = {program, option, script, nullptr};
    char* envp[] = {nullptr};
    ::execve(program, argv, envp);
    Refused("Cannot run /bin/sh");
  }

  void ReadAction(TWebActionItem&, TWebRequest& request, TWebResponse& response, bool&) {
    const std::string path = request.QueryField("path");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) Refused("Cannot read " + path);
    ::close(fd);
    response.SetContent("done");
  }
};

// Gives a URI the ports of its port parameters, the folders its host
// parameters name and, as a file a connection reads, its sslrootcert; a
// URI without a port makes no sense to it.
class TProbeServerEngine final : public TServerEngine {
 public:
  std::optional<TServerReach> Reach(std::string_view uri) const override {
    TServerReach reach;
    const auto parameters = [&](std::string_view name, auto&& each) {
      for (std::size_t at = uri.find(name); at != std::string_view::npos; at = uri.find(name, at + 1)) {
        if (uri[at - 1] != '?' && uri[at - 1] != '&') continue;
        const std::string_view rest = uri.substr(at + name.size());
        each(rest.substr(0, rest.find('&')));
      }
    };
    parameters("port=", [&](std::string_view port) {
      reach.tcp_ports.push_back(static_cast<std::uint16_t>(std::stoi(std::string(port))));
    });
    parameters("host=", [&](std::string_view host) {
      if (host.starts_with('/')) reach.socket_folders.emplace_back(host);
    });
    parameters("sslrootcert=", [&](std::string_view file) { reach.readable_files.emplace_back(file); });
    if (reach.tcp_ports.empty()) return std::nullopt;
    return reach;
  }
};

}  // namespace

// Confines the process as installed; when TALVINOR_PROBE_REPLACE_WITH names
// a file, a helper forked before renames it over the database once the
// process is confined, before the engine opens it.
void ConfineAndReplaceDatabase() {
  const char* replacement = std::getenv("TALVINOR_PROBE_REPLACE_WITH");
  const char* database = std::getenv("TALVINOR_ALIAS_DBDEMOS");
  if (replacement == nullptr || database == nullptr) return ConfineToRequest();
  int go[2], done[2];
  if (::pipe(go) != 0 || ::pipe(done) != 0) throw Exception("Cannot make pipes");
  if (::fork() == 0) {
    char byte = 0;
    ::close(done[0]);
    if (::read(go[0], &byte, 1) == 1) std::rename(replacement, database);
    ::_exit(0);  // done[1] closes: the process goes on
  }
  ::close(done[1]);
  ConfineToRequest();
  char byte = 0;
  if (::write(go[1], &byte, 1) != 1) throw Exception("Cannot start the helper");
  while (::read(done[0], &byte, 1) > 0) {
  }
}

int main() {
  static TProbeServerEngine engine;
  InstallServerEngine(engine);
  Application.RegisterWebModuleClass<TProbeModule>();
  Application.RequestReadProc = ConfineAndReplaceDatabase;
  Application.Run();
  return 0;
}
