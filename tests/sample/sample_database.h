// Read-only access to a sample database for the checks, and running the
// command-line tools that the checks compare against.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sample_test {

// The database as installed into the test stage.
std::filesystem::path InstalledDatabase();
// The pictures folder of the build: <species no>.bmp and .ppm.
std::filesystem::path PicturesFolder();

// One value as its bytes (text and blobs alike); no value for NULL.
using Value = std::optional<std::string>;
using Row = std::vector<Value>;

// A database opened read-only. Throws std::runtime_error when it cannot be
// opened or a statement fails.
class ReadOnlyDatabase {
 public:
  explicit ReadOnlyDatabase(const std::filesystem::path& path);
  // Every row of the statement's result.
  std::vector<Row> Rows(const std::string& sql) const;
  // The first column of the first row, as text ("NULL" for a null).
  std::string Scalar(const std::string& sql) const;

 private:
  struct Close {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
  };
  std::unique_ptr<sqlite3, Close> db_;
};

struct CommandResult {
  std::string output;  // standard output (and standard error when merged by the command)
  int exit_code = -1;
};

// Runs a shell command and collects its standard output.
CommandResult RunCommand(const std::string& command);

// The whole file, or throws std::runtime_error.
std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace sample_test
