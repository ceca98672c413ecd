/*
 * Goes through NAME=VALUE texts for alias settings that probably do not do what was intended and
 * writes a line to the log for each. WarnAboutSettings passes its calls to one static object, so
 * what was reported is remembered from one request to the next. Within a check, Check finds,
 * FirstTime chooses between reporting, silence and counting, and Warn writes the line.
 */
#include "setting_warnings.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "data/alias.h"
#include "data/database_diagnosis.h"
#include "data/server_database.h"
#include "web/cgi_channels.h"
#include "web/failure_log.h"

namespace talvinor {
namespace {

// How much of a variable's name or value a warning shows.
constexpr std::size_t kShownName = 128;
constexpr std::size_t kShownPath = 512;

std::string WorkingFolder() {
  char buffer[4096];
  // getcwd also fails when the path does not fit the buffer; the warning is then still written,
  // with a placeholder for the folder.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "(unknown)";
  return buffer;
}

// Counts spaces and tabs from the end: "/db/a" followed by a space and a tab gives 2. For a value
// of blanks alone the size test ends the loop before the index could wrap below zero.
std::size_t TrailingBlanks(std::string_view value) {
  std::size_t count = 0;
  while (count < value.size() && (value[value.size() - 1 - count] == ' ' || value[value.size() - 1 - count] == '\t'))
    ++count;
  return count;
}

}  // namespace

TSettingWarnings::TSettingWarnings(std::string_view program, std::span<const std::string_view> aliases) noexcept
    : program_(program), aliases_(aliases) {}

// The lookup comes before the limit, so a finding already reported is never counted in *more. One
// beyond the limit is counted but not stored: the set stays at 16 entries at most, and a later
// check counts that finding again.
bool TSettingWarnings::FirstTime(std::string_view key, std::size_t* more) {
  const std::size_t hash = std::hash<std::string_view>{}(key);
  if (reported_.contains(hash)) return false;
  if (reported_.size() >= kReportedFindings) {
    ++*more;
    return false;
  }
  reported_.insert(hash);
  return true;
}

void TSettingWarnings::Warn(TOutputChannel& log, const std::string& text) const {
  log.Write(std::string(program_) + ": warning: " + text + "\n");
}

void TSettingWarnings::Check(const char* const* variables, TOutputChannel& log) noexcept {
  try {
    if (!root_checked_) {
      root_checked_ = true;
      if (::geteuid() == 0) {
        Warn(log,
             "running as root; a CGI or FastCGI program has no business running as root: run it as the web "
             "server's user (www-data)");
      }
    }
    if (variables_used_.size() != aliases_.size()) {
      // Cleared first, so that a list left partly built when memory ran out does not get its
      // entries twice.
      variables_used_.clear();
      used_.clear();
      for (const std::string_view alias : aliases_) {
        variables_used_.push_back(AliasVariable(alias));
        used_ += (used_.empty() ? "" : ", ") + std::string(alias) + " (" + variables_used_.back() + ")";
      }
    }
    std::size_t more = 0;
    for (const char* const* entry = variables; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string_view text(*entry);
      if (!text.starts_with(kAliasVariablePrefix)) continue;
      const std::size_t equals = text.find('=');
      if (equals == std::string_view::npos) continue;
      const std::string_view name = text.substr(0, equals);
      const std::string_view value = text.substr(equals + 1);
      if (std::find(variables_used_.begin(), variables_used_.end(), name) == variables_used_.end()) {
        // The key is the name alone: the same unknown variable with another value adds no second
        // line. An empty value is reported here too, since empty values are passed over only
        // further down.
        if (FirstTime(name, &more)) {
          Warn(log, LogText(name, kShownName) + " names no alias of this program, which uses " + used_ +
                        "; the variable is ignored");
        }
        continue;
      }
      if (value.empty()) continue;
      // A URI is shown only masked, and is no path.
      const bool server = NamesServerDatabase(value);
      const std::size_t blanks = TrailingBlanks(value);
      // The key is the whole text, so a later request with a changed value is a new finding. From
      // here on name equals one of the program's own variables, which is why it is written without
      // LogText.
      if (blanks > 0 && FirstTime(text, &more)) {
        Warn(log, std::string(name) + " ends in " + std::to_string(blanks) + (blanks == 1 ? " blank" : " blanks") +
                      ", which are taken as part of the " + (server ? "URI" : "path") + " \"" +
                      LogText(server ? MaskedUri(value) : std::string(value), kShownPath) + "\"");
      }
      if (server) {
        if (!ReadsServerDatabases() && FirstTime(std::string(text) + "\n server", &more)) {
          Warn(log, std::string(name) + " names the database on a server \"" + LogText(MaskedUri(value), kShownPath) +
                        "\", which this program cannot read: it reads database files only; run talvinor-postgresql, "
                        "which reads server databases");
        }
        continue;
      }
      // The suffix keeps this key apart from that of the blanks: a relative path that ends in a
      // blank gets both lines.
      if (!value.starts_with('/') && FirstTime(std::string(text) + "\n relative", &more)) {
        Warn(log, std::string(name) + " names the relative path \"" + LogText(value, kShownPath) +
                      "\", taken from the folder " + LogText(WorkingFolder(), kShownPath));
      }
    }
    if (more > 0) {
      Warn(log, std::to_string(more) +
                    " more alias variables that name no alias of this program, or whose paths are relative or end "
                    "in blanks, are not reported one by one");
    }
  } catch (...) {
    // Out of memory: the warnings are left out, the request is not.
  }
}

void WarnAboutSettings(const char* const* variables, TOutputChannel& log) noexcept {
  static TSettingWarnings warnings(LoggedProgram(), kProgramAliases);
  warnings.Check(variables, log);
}

}  // namespace talvinor
