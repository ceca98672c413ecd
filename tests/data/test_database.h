#pragma once
// Small SQLite files made by the tests themselves, reached through the alias
// variable as the program reaches its sample database; and the locale
// variables set for one test.
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "data/format_settings.h"

namespace data_test {

// Runs sql on the database file at path, made when missing (rollback
// journal, no syncs: fixtures need no durability, and skipping the syncs
// keeps the tests fast). A failure throws with the engine's message.
inline void RunSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot open " + path);
  }
  char* error = nullptr;
  sqlite3_exec(db, "PRAGMA synchronous = OFF", nullptr, nullptr, nullptr);
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("fixture SQL failed: " + message + "\n" + sql);
}

// A temporary database built from sql; TALVINOR_ALIAS_DBDEMOS points at it
// while the object lives.
class TestDatabase {
 public:
  explicit TestDatabase(const std::string& sql) {
    char name[] = "/tmp/talvinor-data-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    ::close(fd);
    path_ = name;
    try {
      RunSql(path_, sql);
    } catch (...) {
      ::unlink(path_.c_str());
      throw;
    }
    ::setenv("TALVINOR_ALIAS_DBDEMOS", path_.c_str(), 1);
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  ~TestDatabase() {
    ::unsetenv("TALVINOR_ALIAS_DBDEMOS");
    ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the test under locale (LC_ALL), loading the formats anew.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* locale) {
    ::setenv("LC_ALL", locale, 1);
    talvinor::ResetFormatSettings();
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  ~ScopedLocale() {
    ::unsetenv("LC_ALL");
    talvinor::ResetFormatSettings();
  }
};

}  // namespace data_test
