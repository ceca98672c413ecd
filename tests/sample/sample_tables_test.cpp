// The fixture tables of support/sample_tables.h say of every column and index
// they keep what the sample database says: the same declared type, the same
// NOT NULL and primary key, an index of the same name over the same columns.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "sample_database.h"
#include "support/sample_tables.h"

namespace sample_test {
namespace {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// The fixture tables in memory with the installed sample database attached
// as "sample".
class FixtureBesideSample {
 public:
  FixtureBesideSample() {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    db_.reset(db);
    Exec(testing_support::kSampleTables);
    Exec("ATTACH DATABASE '" + InstalledDatabase().string() + "' AS sample;");
  }

  void Exec(const std::string& sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    if (rc != SQLITE_OK) throw std::runtime_error(sql + ": " + message);
  }

  // Each row of the statement as its columns' texts joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_.get()));
    }
    std::vector<std::string> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        row += (i > 0 ? "|" : "") + std::string(text != nullptr ? text : "NULL");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  std::unique_ptr<sqlite3, CloseDatabase> db_;
};

TEST(SampleTables, EveryFixtureColumnAndIndexIsDeclaredSoInTheSampleDatabase) {
  FixtureBesideSample db;
  for (const char* table : {"customer", "orders", "employee", "biolife"}) {
    auto in = [&](const std::string& schema) {
      return db.Rows("SELECT name, type, \"notnull\", pk > 0 FROM pragma_table_info('" + std::string(table) + "', '" +
                     schema + "')");
    };
    const std::vector<std::string> fixture = in("main");
    const std::vector<std::string> sample = in("sample");
    EXPECT_FALSE(fixture.empty()) << table;
    for (const std::string& column : fixture) {
      EXPECT_NE(std::find(sample.begin(), sample.end(), column), sample.end()) << table << ": " << column;
    }
  }
  for (const std::string& index : db.Rows("SELECT name FROM main.sqlite_schema WHERE type = 'index'")) {
    EXPECT_EQ(db.Rows("SELECT name FROM pragma_index_info('" + index + "', 'main')"),
              db.Rows("SELECT name FROM pragma_index_info('" + index + "', 'sample')"))
        << index;
  }
}

}  // namespace
}  // namespace sample_test
