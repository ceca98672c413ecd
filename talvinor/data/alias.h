#pragma once
// Where a database alias points: the SQLite file behind a DatabaseName.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace talvinor {

// The alias with a default of its own: the sample database installed beside
// the program.
inline constexpr std::string_view kSampleAlias = "DBDEMOS";

// Every alias the program's datasets name. An alias variable that names none
// of them is ignored, and the checks of the settings say so: it is most
// likely a misspelling that leaves an alias at its default.
inline constexpr std::array<std::string_view, 1> kProgramAliases = {kSampleAlias};

struct TFileStatus;  // data/internal/file_status.h

// The file of alias name: the value of the environment variable
// TALVINOR_ALIAS_<NAME> (name in capitals) when set and not empty; otherwise,
// for kSampleAlias only, the sample database installed beside the running program.
// Nothing for any other alias, or for a name that is not letters, digits and
// underscores.
// When it looked at the file it gives (to choose the sample database's
// place) and could, the status it found is left in *looked (when looked is
// not null), so that the caller need not look again; otherwise *looked is
// left as it is. The running program's place is read once per process: a
// process keeps the program it started from.
std::optional<std::string> ResolveAlias(std::string_view name, std::optional<TFileStatus>* looked = nullptr);

// The rule of ResolveAlias with its inputs given: the variable's value
// (nullptr when unset) and the running program's path. The sample database is
// looked for at <exe dir>/../../share/talvinor/dbdemos.sqlite (installed
// layout PREFIX/lib/cgi-bin/talvinor) and then <exe dir>/../sample/dbdemos.sqlite
// (build tree BUILD/talvinor/talvinor); when neither exists the first is given,
// and opening it fails.
std::optional<std::string> ResolveAliasWith(std::string_view name, const char* variable_value,
                                            std::string_view exe_path);

// What the environment variable of every alias begins with:
// TALVINOR_ALIAS_<NAME>.
inline constexpr std::string_view kAliasVariablePrefix = "TALVINOR_ALIAS_";

// The environment variable that defines alias name, "" for a name that cannot
// have one.
std::string AliasVariable(std::string_view name);

}  // namespace talvinor
