#pragma once
// The one place where SQLite return codes become failures of the dataset layer.
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace talvinor {

// What an engine failure concerns, shown under the engine's own description:
// lines such as "Alias: DBDEMOS" and "Table: CUSTOMER.DB".
using TEngineContext = std::vector<std::string>;

// Builds the message of an engine failure: the description, then each context
// line, joined with CR LF, without a trailing line break; a line that equals
// an earlier one (letter case ignored) is left out. An empty description is
// replaced by the code as four upper-case hexadecimal digits.
std::string EngineErrorMessage(std::string_view description, int code, const TEngineContext& context);

// Returns rc when it is SQLITE_OK, SQLITE_ROW or SQLITE_DONE; otherwise throws
// EDBEngineError with the connection's description of the error (or SQLite's
// text for rc when db is null) and the context lines.
int CheckEngine(int rc, sqlite3* db, const TEngineContext& context);

// Throws EDBEngineError with a description of the layer's own.
[[noreturn]] void ThrowEngineError(std::string_view description, const TEngineContext& context);

}  // namespace talvinor
