/*
 * Reads SQLite databases, files and command output for the tests, and turns failures to open,
 * query or start something into std::runtime_error. A connection is opened once and closed with
 * its object; each query prepares its own statement, copies the whole result out and frees the
 * statement again, so the returned rows stay valid on their own. Scalar is built on Rows. A
 * command that runs but fails does not throw: its exit code is left for the caller to check.
 */
#include "sample_database.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sample_test {

std::filesystem::path InstalledDatabase() {
  return std::filesystem::path(TEST_BINARY_DIR) / "stage/share/talvinor/dbdemos.sqlite";
}

std::filesystem::path PicturesFolder() { return std::filesystem::path(TEST_BINARY_DIR) / "sample/pictures"; }

ReadOnlyDatabase::ReadOnlyDatabase(const std::filesystem::path& path) {
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite usually hands back a handle even when opening fails, and it must be closed too. Taking
  // ownership before the check covers the throw below.
  db_.reset(raw);
  // The message is looked up from the code alone, so it works even when there is no handle.
  if (code != SQLITE_OK) throw std::runtime_error("cannot open " + path.string() + ": " + sqlite3_errstr(code));
}

std::vector<Row> ReadOnlyDatabase::Rows(const std::string& sql) const {
  sqlite3_stmt* raw = nullptr;
  // Only the first statement in the text is compiled; anything behind it is ignored.
  if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_.get()));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  std::vector<Row> rows;
  int code;
  while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
    Row& row = rows.emplace_back();
    for (int i = 0, n = sqlite3_column_count(raw); i < n; ++i) {
      if (sqlite3_column_type(raw, i) == SQLITE_NULL) {
        row.emplace_back();
        continue;
      }
      // An empty value comes back as a null pointer, which the next step replaces with an empty
      // string. The pointer is fetched before the size because fetching it may convert a number to
      // text, and the size has to be that of the converted form.
      const auto* bytes = static_cast<const char*>(sqlite3_column_blob(raw, i));
      row.emplace_back(
          std::string(bytes == nullptr ? "" : bytes, static_cast<std::size_t>(sqlite3_column_bytes(raw, i))));
    }
  }
  // The loop also ends on an error, so anything but SQLITE_DONE means that the rows are
  // incomplete.
  if (code != SQLITE_DONE) throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_.get()));
  return rows;
}

std::string ReadOnlyDatabase::Scalar(const std::string& sql) const {
  const auto rows = Rows(sql);
  if (rows.empty() || rows.front().empty()) throw std::runtime_error(sql + ": no value");
  return rows.front().front().value_or("NULL");
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  // A command ended by a signal has no exit code and is reported as -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace sample_test
