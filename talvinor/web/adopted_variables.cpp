#include "web/adopted_variables.h"

#include <cstdlib>
#include <ctime>
#include <string_view>

#include "base/environment_epoch.h"

extern char** environ;

namespace talvinor {
namespace {

// The entry of the process environment for name, or null.
char* EnvironmentEntry(std::string_view name) noexcept {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') return *entry;
  }
  return nullptr;
}

}  // namespace

bool TAdoptedNames::Contains(std::string_view name) const noexcept {
  for (const std::string_view prefix : Prefixes) {
    if (name.size() > prefix.size() && name.starts_with(prefix)) return true;
  }
  for (const std::string_view named : Names) {
    if (name == named) return true;
  }
  return false;
}

TAdoptedVariables::TVariable& TAdoptedVariables::Find(std::string_view name) {
  for (TVariable& variable : variables_) {
    if (variable.name == name) return variable;
  }
  // First seen: the process's own entry is still in place.
  TVariable& variable = variables_.emplace_back();
  variable.name = name;
  variable.process_entry = EnvironmentEntry(name);
  return variable;
}

bool TAdoptedVariables::PutBack(TVariable& variable) noexcept {
  if (!variable.request_entry) return false;
  if (variable.process_entry != nullptr) {
    ::putenv(variable.process_entry);
  } else {
    ::unsetenv(variable.name.c_str());
  }
  variable.request_entry.reset();
  return true;
}

void TAdoptedVariables::Changed(bool time_zone) noexcept {
  // localtime_r reads TZ only once unless told to read it again.
  if (time_zone) ::tzset();
  AdvanceEnvironmentEpoch();
}

void TAdoptedVariables::Adopt(const char* const* params) {
  bool changed = false;
  bool time_zone = false;
  for (TVariable& variable : variables_) variable.given = false;
  try {
    for (const char* const* param = params; param != nullptr && *param != nullptr; ++param) {
      const std::string_view text(*param);
      const std::size_t equals = text.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view name = text.substr(0, equals);
      if (!names_.Contains(name)) continue;
      TVariable& variable = Find(name);
      if (variable.given) continue;
      variable.given = true;
      if (variable.request_entry && *variable.request_entry == text) continue;
      if (!variable.request_entry && variable.process_entry != nullptr && text == variable.process_entry) continue;
      auto entry = std::make_unique<std::string>(text);
      // The new entry goes in before the old one is freed: the environment
      // never points at released memory.
      ::putenv(entry->data());
      variable.request_entry = std::move(entry);
      changed = true;
      time_zone = time_zone || name == "TZ";
    }
  } catch (...) {
    if (changed) Changed(time_zone);
    throw;
  }
  for (TVariable& variable : variables_) {
    if (!variable.given && PutBack(variable)) {
      changed = true;
      time_zone = time_zone || variable.name == "TZ";
    }
  }
  if (changed) Changed(time_zone);
}

void TAdoptedVariables::Restore() noexcept {
  bool changed = false;
  bool time_zone = false;
  for (TVariable& variable : variables_) {
    if (PutBack(variable)) {
      changed = true;
      time_zone = time_zone || variable.name == "TZ";
    }
  }
  if (changed) Changed(time_zone);
}

}  // namespace talvinor
