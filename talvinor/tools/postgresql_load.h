#pragma once
// Copying a Talvinor SQLite database into an empty PostgreSQL database, with
// the column types that make the server engine read back every field of the
// same kind and every value the same as the dataset layer reads it from the
// file (talvinor/data/README.md, "PostgreSQL: loading a database").
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace talvinor {

// A load that could not be done: what() is one line that says what failed
// and what to do, without a password.
class ELoadRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TLoadRequest {
  // The SQLite database, read only.
  std::string sqlite_path;
  // A postgresql:// or postgres:// URI that names its user.
  std::string uri;
  // A role to make (or to take, when it exists) that may only read the
  // loaded tables, its transactions read only by default.
  std::optional<std::string> reader;
};

struct TLoadSummary {
  std::size_t tables = 0;
  std::size_t rows = 0;
  std::size_t indexes = 0;
};

// Reads every table of the file (not the engine's own sqlite_ tables) in
// one read snapshot and writes them, their primary keys, unique constraints
// and indexes, and their rows in rowid order, in one transaction: either all
// of it is loaded or nothing is. Throws ELoadRefused.
TLoadSummary LoadIntoPostgresql(const TLoadRequest& request);

}  // namespace talvinor
