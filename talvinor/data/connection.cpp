#include "data/connection.h"

#include <sqlite3.h>

namespace talvinor {

void TConnection::Closer::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

TConnection::TConnection(const std::string& path, const TEngineContext& context) {
  sqlite3* db = nullptr;
  // No URI parsing: the path is a plain file name whatever characters it holds.
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  db_.reset(db);
  CheckEngine(rc, db, context);
  // The schema of the file is not ours to trust: no SQL functions with side
  // effects from views or triggers, no writes through any back door.
  CheckEngine(sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr), db, context);
  CheckEngine(sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr), db, context);
}

TStatement TConnection::Prepare(std::string_view sql, TEngineContext context) const {
  return TStatement(db_.get(), sql, std::move(context));
}

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace talvinor
