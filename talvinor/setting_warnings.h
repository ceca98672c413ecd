#pragma once
// Warnings, in the server's error log, about settings that look like the
// program's own but are not what the operator meant: an alias variable that
// names no alias the program uses (a misspelling), an alias whose path is
// relative or ends in blanks, an alias naming a server database the program
// cannot read, and a program running as root.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace talvinor {

class TOutputChannel;

// Checks the variables a process starts with and those each request brings,
// and reports each finding once per process. Not copyable; one per process.
class TSettingWarnings {
 public:
  // program: the name the lines begin with; aliases: the aliases the program
  // uses. Both borrowed, and must outlive this object.
  TSettingWarnings(std::string_view program, std::span<const std::string_view> aliases) noexcept;
  TSettingWarnings(const TSettingWarnings&) = delete;
  TSettingWarnings& operator=(const TSettingWarnings&) = delete;
  ~TSettingWarnings() = default;

  // The most findings reported one by one in the life of the process;
  // those beyond are counted in one summary line per check.
  static constexpr std::size_t kReportedFindings = 16;

  // Writes to log one line for each finding among variables (a
  // null-terminated array of "NAME=VALUE" texts) not reported before:
  //   <program>: warning: TALVINOR_ALIAS_X names no alias of this program,
  //     which uses DBDEMOS (TALVINOR_ALIAS_DBDEMOS); the variable is ignored
  //   <program>: warning: TALVINOR_ALIAS_DBDEMOS names the relative path
  //     "<path>", taken from the folder <working folder>
  //   <program>: warning: TALVINOR_ALIAS_DBDEMOS ends in <n> blanks, which
  //     are taken as part of the path "<path>" (the URI "<masked URI>")
  // and, in the program that reads database files only (no engine for
  // servers installed):
  //   <program>: warning: TALVINOR_ALIAS_DBDEMOS names the database on a
  //     server "<masked URI>", which this program cannot read: it reads
  //     database files only; run talvinor-postgresql, which reads server
  //     databases
  // A URI (NamesServerDatabase) is never a relative path, and is shown
  // only with its passwords masked (MaskedUri).
  // and, the first time, when the process runs as root:
  //   <program>: warning: running as root; ...
  // Once kReportedFindings were reported, new ones are only counted:
  //   <program>: warning: <n> more alias variables that name no alias of
  //     this program, or whose paths are relative or end in blanks, are not
  //     reported one by one
  // Names and paths are escaped as the failure lines' parts are
  // (web/failure_log.h). Out of memory, the rest of the check is left out.
  void Check(const char* const* variables, TOutputChannel& log) noexcept;

 private:
  // Whether finding (its key) is to be reported now: true the first time,
  // while fewer than kReportedFindings were; *more counts the others.
  bool FirstTime(std::string_view key, std::size_t* more);
  void Warn(TOutputChannel& log, const std::string& text) const;

  std::string_view program_;
  std::span<const std::string_view> aliases_;
  bool root_checked_ = false;
  // The variables of aliases_, and the text that names them, made once.
  std::vector<std::string> variables_used_;
  std::string used_;
  // The findings reported, by a hash of their variable (and value).
  std::unordered_set<std::size_t> reported_;
};

// The program's warnings (the one TSettingWarnings of the process) for
// TWebApplication::VariablesProc.
void WarnAboutSettings(const char* const* variables, TOutputChannel& log) noexcept;

}  // namespace talvinor
