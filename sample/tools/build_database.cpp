// Builds the sample database: runs the schema and data SQL files in order,
// then stores every picture of the manifest into its species' "Graphic"
// field, behind the eight-byte graphic-field header.
//
//   sample_build_database OUTPUT MANIFEST SQL...
//
// The database is written under a temporary name and renamed to OUTPUT only
// when complete; on any failure the temporary file is removed and OUTPUT is
// left as it was.
#include <sqlite3.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_output.h"

namespace {

// Closing fails while statements are still open, so each Statement must be destroyed before its
// Database. A null handle is harmless.
struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// Every SQLite call goes through here: anything but the expected codes
// becomes an exception carrying SQLite's own message.
int Check(sqlite3* db, int code, const std::string& what, int also_fine = SQLITE_OK) {
  // Steps report success as SQLITE_ROW or SQLITE_DONE, so callers pass the one they expect and the
  // other counts as an error. Without a handle only the general text for the code is available.
  if (code != SQLITE_OK && code != also_fine) {
    throw std::runtime_error(what + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code)));
  }
  return code;
}

// Compiles only the first statement in sql. On failure SQLite leaves raw null, so the exception
// leaks nothing.
Statement Prepare(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* raw = nullptr;
  Check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr), "prepare " + sql);
  return Statement(raw);
}

// Runs all statements in the text and stops at the first that fails. Those before it stay in
// effect until the surrounding transaction is rolled back.
void Execute(sqlite3* db, const std::string& sql, const std::string& what) {
  char* message = nullptr;
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    // The message is SQLite's own allocation, so it is copied before being freed.
    const std::string text = message != nullptr ? message : sqlite3_errstr(code);
    sqlite3_free(message);
    throw std::runtime_error(what + ": " + text);
  }
}

std::string ReadText(const std::filesystem::path& path) {
  const auto bytes = talvinor::sample::ReadWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The common name is never written to the database; it only proves that the picture belongs to the
// numbered species.
struct ManifestEntry {
  std::int64_t species_no;
  std::filesystem::path picture;
  std::string common_name;
};

// Expects exactly four tab-separated cells per line: number, picture path, common name and a
// fourth that is not read. A blank line yields one cell and is therefore an error, while a newline
// at the end of the file is fine.
std::vector<ManifestEntry> ReadManifest(const std::filesystem::path& path) {
  std::vector<ManifestEntry> entries;
  std::istringstream lines(ReadText(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
      cells.push_back(line.substr(start, tab - start));
    }
    cells.push_back(line.substr(start));
    if (cells.size() != 4) throw std::runtime_error("bad manifest line: " + line);
    // Picture paths are relative to the manifest's folder, not the working directory; an absolute
    // path is taken as it is. A first cell that does not start with a number makes stoll throw.
    entries.push_back({std::stoll(cells[0]), path.parent_path() / cells[1], cells[2]});
  }
  return entries;
}

// The stored form of a picture: count 1 and type 0x0100 as two unsigned
// 16-bit numbers, the picture's length as a signed 32-bit number (all
// little-endian), then the BMP file itself.
std::vector<std::uint8_t> GraphicFieldValue(const std::vector<std::uint8_t>& bmp) {
  // The length must stay positive when read back as a signed 32-bit number.
  if (bmp.size() > 0x7FFFFFFF) throw std::runtime_error("picture too large for the graphic field");
  const auto length = static_cast<std::uint32_t>(bmp.size());
  // A picture of 1078 bytes (0x0436) gets the header 01 00 00 01 36 04 00 00.
  std::vector<std::uint8_t> value{0x01,
                                  0x00,
                                  0x00,
                                  0x01,
                                  static_cast<std::uint8_t>(length),
                                  static_cast<std::uint8_t>(length >> 8),
                                  static_cast<std::uint8_t>(length >> 16),
                                  static_cast<std::uint8_t>(length >> 24)};
  value.insert(value.end(), bmp.begin(), bmp.end());
  return value;
}

// Both statements are compiled once and reused for every entry. If a species is listed twice, the
// later picture replaces the earlier one.
void StorePictures(sqlite3* db, const std::vector<ManifestEntry>& entries) {
  auto name_of = Prepare(db, "SELECT Common_Name FROM biolife WHERE \"Species No\" = ?");
  auto update = Prepare(db, "UPDATE biolife SET Graphic = ? WHERE \"Species No\" = ?");
  for (const auto& entry : entries) {
    // The key is bound as a floating-point number, which is exact for whole numbers up to 2^53.
    const auto key = static_cast<double>(entry.species_no);
    Check(db, sqlite3_bind_double(name_of.get(), 1, key), "bind species number");
    const int found = sqlite3_step(name_of.get());
    if (found == SQLITE_DONE) {
      throw std::runtime_error("no species " + std::to_string(entry.species_no) + " for " + entry.picture.string());
    }
    Check(db, found, "find species", SQLITE_ROW);
    // The text belongs to the statement and is valid only until the next step or reset, so the
    // comparison and the error message come before the reset.
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(name_of.get(), 0));
    if (name == nullptr || entry.common_name != name) {
      throw std::runtime_error("picture of " + entry.common_name + " drawn for species " +
                               std::to_string(entry.species_no) + ", which is " + (name ? name : "unnamed"));
    }
    // A statement that has been stepped refuses new bindings until it is reset.
    Check(db, sqlite3_reset(name_of.get()), "reset species look-up");

    const auto value = GraphicFieldValue(talvinor::sample::ReadWholeFile(entry.picture));
    // SQLITE_TRANSIENT makes SQLite take its own copy, because value is destroyed at the end of
    // this pass while the binding remains.
    Check(db, sqlite3_bind_blob(update.get(), 1, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT),
          "bind picture");
    Check(db, sqlite3_bind_double(update.get(), 2, key), "bind species number");
    Check(db, sqlite3_step(update.get()), "store picture", SQLITE_DONE);
    Check(db, sqlite3_reset(update.get()), "reset picture update");
  }
  // The loop proves that each picture has a species; this proves the reverse, so the manifest must
  // cover the whole table.
  auto missing = Prepare(db, "SELECT count(*) FROM biolife WHERE Graphic IS NULL");
  Check(db, sqlite3_step(missing.get()), "count species without picture", SQLITE_ROW);
  if (const auto count = sqlite3_column_int64(missing.get(), 0); count != 0) {
    throw std::runtime_error(std::to_string(count) + " species have no picture");
  }
}

void Build(const std::filesystem::path& output, const std::filesystem::path& manifest,
           const std::vector<std::filesystem::path>& sql_files) {
  // Appends to the file name, so a/b.db becomes a/b.db.tmp. Staying in the same folder lets the
  // final rename avoid crossing file systems.
  std::filesystem::path temporary = output;
  temporary += ".tmp";
  // A leftover from an interrupted run would otherwise be opened with its old tables. A missing
  // file is no error here.
  std::filesystem::remove(temporary);
  try {
    {
      sqlite3* raw = nullptr;
      const int code = sqlite3_open_v2(temporary.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
      // SQLite usually hands back a handle even when opening fails, so it is owned before the code
      // is checked.
      Database db(raw);
      Check(db.get(), code, "open " + temporary.string());
      // Every order and customer reference is checked while the rows go in.
      Execute(db.get(), "PRAGMA foreign_keys = ON", "enable foreign keys");
      Execute(db.get(), "BEGIN", "begin");
      for (const auto& sql : sql_files) Execute(db.get(), ReadText(sql), sql.filename().string());
      StorePictures(db.get(), ReadManifest(manifest));
      Execute(db.get(), "COMMIT", "commit");
      // VACUUM is refused inside a transaction, so it has to follow the commit.
      Execute(db.get(), "VACUUM", "vacuum");
      Check(db.get(), sqlite3_close(db.release()), "close " + temporary.string());
    }
    // Replaces an existing OUTPUT, and is reached only after everything above has succeeded.
    std::filesystem::rename(temporary, output);
  } catch (...) {
    // The non-throwing form keeps a failed removal from replacing the original error.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // At least one SQL file is required. Wrong usage exits with 2, a failed build with 1.
  if (argc < 4) {
    std::cerr << "usage: sample_build_database OUTPUT MANIFEST SQL...\n";
    return 2;
  }
  try {
    Build(argv[1], argv[2], std::vector<std::filesystem::path>(argv + 3, argv + argc));
  } catch (const std::exception& failure) {
    std::cerr << "sample_build_database: " << failure.what() << "\n";
    return 1;
  }
  return 0;
}
