#pragma once
// The Landlock half of the confinement, through the raw system calls.
#include <cstdint>
#include <string>
#include <vector>

namespace confinement {

// The Landlock ABI version of the running kernel, 0 when it has none.
int FileAccessAbi() noexcept;

// Whether the running kernel's rules can govern connecting to socket files
// (an ABI later than those RestrictFileAccess names), so that a process with
// server connections reaches socket files only beneath its socket folders.
bool GovernsSocketFiles() noexcept;

// What a process with server connections may reach besides files.
struct TServerRules {
  // The TCP ports it may connect to (ABI 4 and later).
  std::vector<std::uint16_t> tcp_ports;
  // The folders beneath which it may connect to socket files, where the
  // kernel governs that (GovernsSocketFiles); elsewhere every socket file
  // its user may reach.
  std::vector<std::string> socket_folders;
};

// Restricts the process to opening for reading the given paths (a file, or a
// folder and everything beneath it); every other file system access that the
// ABI can govern (writing, creating, removing, renaming, linking, truncating,
// running, device ioctls) is refused with EACCES. From ABI 6 on, the process
// also cannot signal or reach abstract sockets outside its own domain.
// Returns the ABI applied, 0 when none could be (no Landlock, or the kernel
// refused the ruleset). Requires no_new_privs. Never throws.
// Beneath each folder of files_beneath, files (whenever they came there) may
// be opened for reading; the folders themselves cannot be listed.
// From ABI 4 on, TCP is governed too: connecting only to server's ports
// (none without server), binding to none. With server, and a kernel that
// governs it, connecting to socket files only beneath its socket folders.
int RestrictFileAccess(const std::vector<std::string>& readable, const std::vector<std::string>& files_beneath = {},
                       const TServerRules* server = nullptr) noexcept;

}  // namespace confinement
