#include "c_library_files.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace confinement {
namespace {

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// Whether link is a symbolic link to a path beneath folder (absolute, with
// no ".." in it), which a rule for the folder then covers.
bool LinksBeneath(const char* link, std::string_view folder) {
  char target[4096];
  const ssize_t size = ::readlink(link, target, sizeof target);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) return false;
  const std::string_view text(target, static_cast<std::size_t>(size));
  return text.size() > folder.size() + 1 && text.starts_with(folder) && text[folder.size()] == '/' &&
         text.find("..") == std::string_view::npos;
}

}  // namespace

std::vector<std::string> TimeZoneFiles() {
  // Where /etc/localtime links into the zoneinfo folder (as installed by the
  // system's time zone tools), the folder's rule covers it, and any zone it
  // is switched to later: one path fewer to open and grant.
  constexpr std::string_view kZoneFolder = "/usr/share/zoneinfo";
  std::vector<std::string> files = {std::string(kZoneFolder)};
  if (!LinksBeneath("/etc/localtime", kZoneFolder)) files.emplace_back("/etc/localtime");
  if (const std::string_view dir = Variable("TZDIR"); !dir.empty()) files.emplace_back(dir);
  std::string_view zone = Variable("TZ");
  if (zone.starts_with(':')) zone.remove_prefix(1);
  if (zone.starts_with('/')) files.emplace_back(zone);
  return files;
}

std::vector<std::string> LocaleFiles() {
  std::vector<std::string> files = {"/usr/lib/locale", "/usr/share/locale/locale.alias"};
  std::string_view path = Variable("LOCPATH");
  while (!path.empty()) {
    const std::size_t colon = path.find(':');
    if (colon != 0) files.emplace_back(path.substr(0, colon));
    if (colon == std::string_view::npos) break;
    path.remove_prefix(colon + 1);
  }
  return files;
}

}  // namespace confinement
