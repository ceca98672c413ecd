// Talvinor's module and confinement as installed, with three more actions
// that try what no request of the module does: create a file, run a program,
// read a file the process was not given. Each answers "done" when the kernel
// lets it through and fails with the system's reason when it is refused.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/exceptions.h"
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
    });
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
  Application.RegisterWebModuleClass<TProbeModule>();
  Application.RequestReadProc = ConfineAndReplaceDatabase;
  Application.Run();
  return 0;
}
