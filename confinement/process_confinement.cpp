#include "process_confinement.h"

#include <sys/prctl.h>

#include "file_access_rules.h"
#include "system_call_filter.h"
#include "under_sanitizers.h"
#include "under_valgrind.h"

namespace confinement {

TConfinementState Confine(const TAllowance& allowance) noexcept {
  TConfinementState state;
  // Both mechanisms need it from an unprivileged process; it also keeps a
  // set-user-ID program from gaining anything, were exec ever allowed.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return state;
  // Valgrind writes its profile wherever its options say and removes its
  // pipes in /tmp as the program runs: under it no file rules are made (and
  // 3.19 knows no Landlock call anyway), and the filter lets valgrind's own
  // calls through. Only who starts the process can start it under valgrind.
  const bool under_valgrind = UnderValgrind();
  // A process that opens no file and adds no call needs no file rules: its
  // filter refuses every call they would govern (open, exec, creating,
  // removing, renaming, linking, truncating, device ioctls, sockets) and
  // every signal to another process (tgkill to its own id alone, no other
  // kill call, no descriptor owner set with fcntl), which is all that the
  // rules would add. That spares it some 10 us. Under the sanitizers, whose
  // runtimes open files and signal their helper, the rules stay.
  const bool files_ruled_by_filter =
      !allowance.OpensFiles && allowance.ExtraCalls.empty() && !allowance.ServerConnections && !kUnderSanitizers;
  // The file rules first: the filter refuses the Landlock calls themselves.
  if (!under_valgrind && !files_ruled_by_filter) {
    try {
      std::vector<std::string> readable;
      std::vector<std::string> files_beneath;
      TServerRules server;
      if (allowance.OpensFiles) {
        readable = allowance.Readable;
        files_beneath = allowance.FilesReadableBeneath;
      }
      if (allowance.ServerConnections) {
        server.tcp_ports = allowance.ServerConnections->TcpPorts;
        server.socket_folders = allowance.ServerConnections->SocketFolders;
        if (allowance.OpensFiles) {
          for (const std::string& path : allowance.ServerConnections->ReadableFiles) readable.push_back(path);
        }
      }
      // The sanitizer runtimes read the process's threads and maps under /proc
      // at exit, and the program and its libraries to put names on a report's
      // frames: under them the whole file system stays readable.
      if constexpr (kUnderSanitizers) readable.emplace_back("/");
      state.FileAccessAbi =
          RestrictFileAccess(readable, files_beneath, allowance.ServerConnections ? &server : nullptr);
    } catch (...) {
      // Out of memory: no file rules; the filter still follows.
    }
  }
  state.SystemCallFilter = ApplySystemCallFilter(allowance, under_valgrind);
  return state;
}

}  // namespace confinement
