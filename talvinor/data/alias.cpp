#include "data/alias.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/letter_case.h"
#include "base/name_char.h"

namespace talvinor {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string ExePath() {
  char buffer[4096];
  const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(size));
}

}  // namespace

std::string AliasVariable(std::string_view name) {
  if (name.empty()) return {};
  for (char c : name) {
    if (!IsNameChar(c)) return {};
  }
  return "TALVINOR_ALIAS_" + UpperCase(name);
}

std::optional<std::string> ResolveAliasWith(std::string_view name, const char* variable_value,
                                            std::string_view exe_path) {
  if (AliasVariable(name).empty()) return std::nullopt;
  if (variable_value != nullptr && *variable_value != '\0') return std::string(variable_value);
  if (!SameText(name, "DBDEMOS")) return std::nullopt;
  const std::size_t slash = exe_path.rfind('/');
  const std::string dir(slash == std::string_view::npos ? "." : exe_path.substr(0, slash));
  const std::string installed = dir + "/../../share/talvinor/dbdemos.sqlite";
  const std::string build_tree = dir + "/../sample/dbdemos.sqlite";
  if (!IsRegularFile(installed) && IsRegularFile(build_tree)) return build_tree;
  return installed;
}

std::optional<std::string> ResolveAlias(std::string_view name) {
  const std::string variable = AliasVariable(name);
  const char* value = variable.empty() ? nullptr : std::getenv(variable.c_str());
  if (value != nullptr && *value != '\0') return std::string(value);
  return ResolveAliasWith(name, nullptr, ExePath());
}

}  // namespace talvinor
