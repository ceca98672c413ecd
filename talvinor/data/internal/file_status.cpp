#include "data/internal/file_status.h"

#include <sys/stat.h>

namespace talvinor {

std::optional<TFileStatus> LookAtPath(const std::string& path) noexcept {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return TFileStatus{S_ISREG(status.st_mode),
                     {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)}};
}

}  // namespace talvinor
