#include "data/alias.h"

#include <unistd.h>

#include <cstdlib>

#include "base/letter_case.h"
#include "base/name_char.h"

namespace talvinor {
namespace {

std::string ExePath() {
  char buffer[4096];
  const ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof buffer) return {};
  return std::string(buffer, static_cast<std::size_t>(size));
}

// The two places of the sample database beside the program at exe_path.
struct TSamplePlaces {
  std::string installed;
  std::string build_tree;
};

TSamplePlaces SamplePlaces(std::string_view exe_path) {
  const std::size_t slash = exe_path.rfind('/');
  const std::string dir(slash == std::string_view::npos ? "." : exe_path.substr(0, slash));
  return {dir + "/../../share/talvinor/dbdemos.sqlite", dir + "/../sample/dbdemos.sqlite"};
}

// The installed place when it holds a regular file or the build tree's does
// not, else the build tree's; the status of the one given when it was looked at.
const std::string& ChooseSample(const TSamplePlaces& places, std::optional<TFileStatus>* looked) {
  const std::optional<TFileStatus> installed = LookAtPath(places.installed);
  if (!installed || !installed->regular) {
    const std::optional<TFileStatus> build_tree = LookAtPath(places.build_tree);
    if (build_tree && build_tree->regular) {
      if (looked != nullptr) *looked = build_tree;
      return places.build_tree;
    }
  }
  if (looked != nullptr && installed) *looked = installed;
  return places.installed;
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
  return ChooseSample(SamplePlaces(exe_path), nullptr);
}

std::optional<std::string> ResolveAlias(std::string_view name, std::optional<TFileStatus>* looked) {
  const std::string variable = AliasVariable(name);
  if (variable.empty()) return std::nullopt;
  const char* value = std::getenv(variable.c_str());
  if (value != nullptr && *value != '\0') return std::string(value);
  if (!SameText(name, "DBDEMOS")) return std::nullopt;
  static const TSamplePlaces places = SamplePlaces(ExePath());
  return ChooseSample(places, looked);
}

}  // namespace talvinor
