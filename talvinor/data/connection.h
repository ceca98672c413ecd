#pragma once
// A read-only connection to one SQLite database file.
#include <memory>
#include <string>
#include <string_view>

#include "data/engine_error.h"
#include "data/statement.h"

struct sqlite3;

namespace talvinor {

// Owns an SQLite connection opened read-only: nothing done through it can
// change the database. Statements prepared on it must be destroyed first.
class TConnection {
 public:
  // Opens the file at path; throws EDBEngineError (with context, never the
  // path) when it cannot be opened.
  TConnection(const std::string& path, const TEngineContext& context);
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;
  ~TConnection() = default;

  TStatement Prepare(std::string_view sql, TEngineContext context) const;

 private:
  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

// An SQL identifier in double quotes, inner double quotes doubled.
std::string QuoteIdentifier(std::string_view name);

}  // namespace talvinor
