/*
 * Turns SQLite result codes and the layer's own failures into EDBEngineError, with a message built
 * line by line from a description and its context.
 */
#include "data/internal/engine_error.h"

#include <sqlite3.h>

#include <cstdio>

#include "base/exceptions.h"
#include "base/letter_case.h"

namespace talvinor {

std::string EngineErrorMessage(std::string_view description, int code, const TEngineContext& context) {
  std::vector<std::string> lines;
  if (description.empty()) {
    char hex[16];
    // The mask keeps the low 16 bits, so even a negative code gives four digits; the extended code
    // 266 becomes 010A.
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(code) & 0xFFFFu);
    lines.emplace_back(hex);
  } else {
    lines.emplace_back(description);
  }
  for (const std::string& line : context) {
    bool seen = false;
    // The description is among the earlier lines, so a context line that only repeats it is
    // dropped as well.
    for (const std::string& earlier : lines) seen = seen || SameText(earlier, line);
    if (!seen) lines.push_back(line);
  }
  std::string message;
  for (const std::string& line : lines) {
    if (!message.empty()) message += "\r\n";
    message += line;
  }
  return message;
}

int CheckEngine(int rc, sqlite3* db, const TEngineContext& context) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
  // The connection's text is more precise ("no such table: ORDERS") than the
  // generic text of the code, but only while it still describes this code.
  const char* text = nullptr;
  if (db != nullptr && sqlite3_errcode(db) == rc) text = sqlite3_errmsg(db);
  if (text == nullptr) text = sqlite3_errstr(rc);
  throw EDBEngineError(EngineErrorMessage(text != nullptr ? text : "", rc, context));
}

void ThrowEngineError(std::string_view description, const TEngineContext& context) {
  // There is no SQLite code here, so 0 is passed; an empty description would show as 0000.
  throw EDBEngineError(EngineErrorMessage(description, 0, context));
}

}  // namespace talvinor
