#pragma once
// What one look at a path (stat(2)) tells of the file it names.
#include <cstdint>
#include <optional>
#include <string>

namespace talvinor {

// Which file a path names: its device and inode.
struct TFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// Whether the path names a regular file (not a FIFO, a device, a socket or
// a folder), and which file it names.
struct TFileStatus {
  bool regular = false;
  TFileIdentity identity;
};

// The status of the file at path, following symbolic links; nullopt when it
// cannot be looked at (none there, no permission).
std::optional<TFileStatus> LookAtPath(const std::string& path) noexcept;

}  // namespace talvinor
