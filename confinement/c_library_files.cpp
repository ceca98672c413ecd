#include "c_library_files.h"

#include <cstdlib>
#include <string_view>

namespace confinement {
namespace {

std::string_view Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

}  // namespace

std::vector<std::string> TimeZoneFiles() {
  std::vector<std::string> files = {"/etc/localtime", "/usr/share/zoneinfo"};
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
