#pragma once
// What one look at a path (stat(2)) tells of the file it names.
#include <compare>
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

// A file time to the nanosecond, as the file system keeps it.
struct TFileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  auto operator<=>(const TFileTime&) const = default;
};

// Whether the path names a regular file (not a FIFO, a device, a socket or
// a folder), which file it names, and what moves when its bytes are
// written: its size, its modification time and its change time (which no
// one but the kernel sets).
struct TFileStatus {
  bool regular = false;
  TFileIdentity identity;
  std::uint64_t size = 0;
  TFileTime modified;
  TFileTime changed;
  bool operator==(const TFileStatus&) const = default;
};

// The status of the file at path, following symbolic links; nullopt when it
// cannot be looked at (none there, no permission), errno then saying why.
std::optional<TFileStatus> LookAtPath(const std::string& path) noexcept;

// The status that fstat(2) gives of the open file descriptor fd; nullopt
// when it fails.
std::optional<TFileStatus> LookAtOpenFile(int fd) noexcept;

// The file system takes a file's times from a clock that moves in ticks (a
// few milliseconds, a second on some file systems), so a write that ends
// within the tick of a look leaves both times as that look saw them. True
// when either time of status is less than a second before now, or after
// it: a later look that finds the same times cannot tell whether the file
// was written since.
bool ChangedRecently(const TFileStatus& status, const TFileTime& now) noexcept;

// The current time of the clock that file times are taken from.
TFileTime FileClockNow() noexcept;

}  // namespace talvinor
