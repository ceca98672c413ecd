#include "data/alias.h"

#include <unistd.h>

#include <cstdlib>

#include "base/letter_case.h"
#include "base/name_char.h"
#include "data/internal/file_status.h"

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

// The rule of ResolveAlias and ResolveAliasWith, given the alias's variable
// name (AliasVariable) and its value; places gives the sample database's two
// places, asked for only when the rule comes to them.
template <typename Places>
std::optional<std::string> Resolve(std::string_view name, const std::string& variable, const char* variable_value,
                                   const Places& places, std::optional<TFileStatus>* looked) {
  if (variable.empty()) return std::nullopt;
  if (variable_value != nullptr && *variable_value != '\0') return std::string(variable_value);
  if (!SameText(name, kSampleAlias)) return std::nullopt;
  return ChooseSample(places(), looked);
}

}  // namespace

std::string AliasVariable(std::string_view name) {
  if (name.empty()) return {};
  for (char c : name) {
    if (!IsNameChar(c)) return {};
  }
  return std::string(kAliasVariablePrefix) + UpperCase(name);
}

std::optional<std::string> ResolveAliasWith(std::string_view name, const char* variable_value,
                                            std::string_view exe_path) {
  return Resolve(
      name, AliasVariable(name), variable_value, [&] { return SamplePlaces(exe_path); }, nullptr);
}

std::optional<std::string> ResolveAlias(std::string_view name, std::optional<TFileStatus>* looked) {
  const std::string variable = AliasVariable(name);
  const char* value = variable.empty() ? nullptr : std::getenv(variable.c_str());
  return Resolve(
      name, variable, value,
      []() -> const TSamplePlaces& {
        static const TSamplePlaces places = SamplePlaces(ExePath());
        return places;
      },
      looked);
}

}  // namespace talvinor
