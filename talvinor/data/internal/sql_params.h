#pragma once
// Named parameters (":Name") of a statement, turned into positional markers.
#include <string>
#include <string_view>
#include <vector>

namespace talvinor {

struct TMarkedStatement {
  std::string sql;                 // the statement with "?" in place of each ":Name"
  std::vector<std::string> names;  // the names, in the order of the markers
};

// Replaces every ":Name" (a colon, then letters, digits and underscores) that
// stands outside string literals, quoted identifiers and comments by "?".
// "::" is left as it is.
TMarkedStatement MarkParameters(std::string_view sql);

}  // namespace talvinor
