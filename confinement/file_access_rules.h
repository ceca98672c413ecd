#pragma once
// The Landlock half of the confinement, through the raw system calls.
#include <cstdint>
#include <string>
#include <vector>

namespace confinement {

// The Landlock ABI version of the running kernel, 0 when it has none.
int FileAccessAbi() noexcept;

// Restricts the process to opening for reading the given paths (a file, or a
// folder and everything beneath it); every other file system access that the
// ABI can govern (writing, creating, removing, renaming, linking, truncating,
// running, device ioctls) is refused with EACCES. From ABI 6 on, the process
// also cannot signal or reach abstract sockets outside its own domain.
// Returns the ABI applied, 0 when none could be (no Landlock, or the kernel
// refused the ruleset). Requires no_new_privs. Never throws.
// Beneath each folder of files_beneath, files (whenever they came there) may
// be opened for reading; the folders themselves cannot be listed.
// From ABI 4 on, TCP is governed too: connecting only to tcp_ports (none
// when empty), binding to none.
int RestrictFileAccess(const std::vector<std::string>& readable, const std::vector<std::string>& files_beneath = {},
                       const std::vector<std::uint16_t>& tcp_ports = {}) noexcept;

}  // namespace confinement
