#include "web/adopted_variables.h"

#include <cstdlib>
#include <ctime>
#include <string_view>

#include "base/environment_epoch.h"

extern char** environ;

namespace talvinor {
namespace {

using TTextsByName = std::unordered_map<std::string_view, std::string_view>;

// The name of a "NAME=VALUE" text, or nothing when it has no '='.
bool SplitName(std::string_view text, std::string_view& name) noexcept {
  const std::size_t equals = text.find('=');
  if (equals == std::string_view::npos) return false;
  name = text.substr(0, equals);
  return true;
}

// The text given for name, "" when none.
std::string_view TextOf(const TTextsByName& texts, std::string_view name) {
  const auto found = texts.find(name);
  return found == texts.end() ? std::string_view() : found->second;
}

bool SameTexts(const TTextsByName& a, const TTextsByName& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [name, text] : a) {
    const auto found = b.find(name);
    if (found == b.end() || found->second != text) return false;
  }
  return true;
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

TAdoptedVariables::TAdoptedVariables(TAdoptedNames names) : names_(names), own_environment_(environ) {
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    own_entries_.push_back(*entry);
    std::string_view name;
    if (SplitName(*entry, name) && names_.Contains(name)) own_by_name_.try_emplace(name, *entry);
  }
}

TAdoptedVariables::~TAdoptedVariables() { Restore(); }

void TAdoptedVariables::Changed(bool time_zone) noexcept {
  // localtime_r reads TZ only once unless told to read it again.
  if (time_zone) ::tzset();
  AdvanceEnvironmentEpoch();
}

void TAdoptedVariables::Adopt(const char* const* params) {
  // The request's texts for the adopted names, the first of a name; those
  // that are the process's own change nothing and are left out after.
  TTextsByName given;
  for (const char* const* param = params; param != nullptr && *param != nullptr; ++param) {
    const std::string_view text(*param);
    std::string_view name;
    if (SplitName(text, name) && names_.Contains(name)) given.try_emplace(name, text);
  }
  std::erase_if(given, [this](const auto& named) { return TextOf(own_by_name_, named.first) == named.second; });
  if (given.empty()) {
    Restore();
    return;
  }
  if (in_place_ && SameTexts(given, in_place_->by_name)) return;

  auto next = std::make_unique<TInPlace>();
  std::size_t size = 0;
  for (const auto& named : given) size += named.second.size() + 1;
  // The texts are not moved once written: the environment points into them.
  next->texts.reserve(size);
  next->by_name.reserve(given.size());
  for (const auto& [name, text] : given) {
    const std::size_t at = next->texts.size();
    next->texts.append(text);
    next->texts.push_back('\0');
    const std::string_view placed(next->texts.data() + at, text.size());
    next->by_name.emplace(placed.substr(0, name.size()), placed);
  }
  next->environment.reserve(own_entries_.size() + given.size() + 1);
  for (char* entry : own_entries_) {
    std::string_view name;
    const std::string_view text = SplitName(entry, name) ? TextOf(next->by_name, name) : std::string_view();
    next->environment.push_back(text.empty() ? entry : const_cast<char*>(text.data()));
  }
  for (const auto& [name, text] : next->by_name) {
    if (!own_by_name_.contains(name)) next->environment.push_back(const_cast<char*>(text.data()));
  }
  next->environment.push_back(nullptr);

  const TTextsByName no_texts;
  const TTextsByName& before = in_place_ ? in_place_->by_name : no_texts;
  const bool time_zone = TextOf(before, "TZ") != TextOf(next->by_name, "TZ");
  // The new array goes in before the old one is freed: the environment never
  // points at released memory.
  environ = next->environment.data();
  in_place_ = std::move(next);
  Changed(time_zone);
}

void TAdoptedVariables::EndRequest() noexcept {
  if (in_place_ && (in_place_->by_name.size() > kKeptVariables || in_place_->texts.size() > kKeptBytes)) Restore();
}

void TAdoptedVariables::Restore() noexcept {
  if (!in_place_) return;
  const bool time_zone = in_place_->by_name.contains("TZ");
  environ = own_environment_;
  in_place_.reset();
  Changed(time_zone);
}

}  // namespace talvinor
