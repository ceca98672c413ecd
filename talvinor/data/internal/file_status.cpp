/*
 * Turns what stat(2) and fstat(2) report into one comparable value and judges whether a file's
 * times are too fresh to rely on. Both looks go through the same conversion, so a status taken by
 * path compares equal to one taken from a descriptor on the same unchanged file.
 */
#include "data/internal/file_status.h"

#include <sys/stat.h>
#include <time.h>

namespace talvinor {
namespace {

TFileTime FromTimespec(const struct timespec& time) noexcept {
  return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int64_t>(time.tv_nsec)};
}

TFileStatus FromStat(const struct stat& status) noexcept {
  return TFileStatus{S_ISREG(status.st_mode),
                     {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
                     static_cast<std::uint64_t>(status.st_size),
                     FromTimespec(status.st_mtim),
                     FromTimespec(status.st_ctim)};
}

// True when time is less than a second before now, or after it.
bool WithinASecondOf(const TFileTime& time, const TFileTime& now) noexcept {
  // Seconds compare before nanoseconds. With now at 100 s 5 ns the bound is 99 s 5 ns: 99 s 6 ns
  // is recent, 99 s 5 ns is not.
  const TFileTime a_second_before{now.seconds - 1, now.nanoseconds};
  return time > a_second_before;
}

}  // namespace

std::optional<TFileStatus> LookAtPath(const std::string& path) noexcept {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return FromStat(status);
}

std::optional<TFileStatus> LookAtOpenFile(int fd) noexcept {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::nullopt;
  return FromStat(status);
}

bool ChangedRecently(const TFileStatus& status, const TFileTime& now) noexcept {
  return WithinASecondOf(status.modified, now) || WithinASecondOf(status.changed, now);
}

TFileTime FileClockNow() noexcept {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return FromTimespec(now);
}

}  // namespace talvinor
