// The engine's own allocator, in a process of its own: it can only be handed
// over before the engine's first start.
#include "data/internal/engine_memory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/address_sanitizer.h"

namespace talvinor {
namespace {

// Runs before any test starts the engine.
const bool kHandedOver = UseEngineMemory();

TEST(EngineMemory, IsHandedOverOnlyBeforeTheEngineStarts) {
  EXPECT_TRUE(kHandedOver);
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  EXPECT_FALSE(UseEngineMemory());
}

TEST(EngineMemory, BlocksKeepTheirBytesThroughEveryGrowthAndShrink) {
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  // Sizes on both sides of the small blocks' largest and of each class step.
  const int sizes[] = {1, 7, 8, 15, 16, 17, 100, 1000, 1024, 4096, 4607, 4608, 4609, 70000, 3, 4608, 20};
  std::vector<unsigned char> pattern(70000);
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(i * 31 + 7);
  void* block = sqlite3_malloc(5);
  ASSERT_NE(block, nullptr);
  std::memcpy(block, pattern.data(), 5);
  int kept = 5;
  for (int size : sizes) {
    block = sqlite3_realloc(block, size);
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 8, 0u) << size;
    EXPECT_GE(sqlite3_msize(block), static_cast<sqlite3_uint64>(size)) << size;
    const int same = kept < size ? kept : size;
    EXPECT_EQ(std::memcmp(block, pattern.data(), static_cast<std::size_t>(same)), 0) << size;
    std::memcpy(block, pattern.data(), static_cast<std::size_t>(size));
    kept = size;
  }
  sqlite3_free(block);

  // Freed blocks are reused and never overlap a live one.
  std::vector<unsigned char*> live;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2000; ++i) {
      auto* p = static_cast<unsigned char*>(sqlite3_malloc(1 + (i * 37) % 6000));
      ASSERT_NE(p, nullptr);
      std::memset(p, i & 0xFF, static_cast<std::size_t>(1 + (i * 37) % 6000));
      live.push_back(p);
    }
    for (std::size_t i = 0; i < live.size(); ++i) {
      const auto expected = static_cast<unsigned char>(i & 0xFF);
      const std::size_t size = 1 + (i * 37) % 6000;
      EXPECT_EQ(live[i][0], expected) << i;
      EXPECT_EQ(live[i][size - 1], expected) << i;
    }
    for (unsigned char* p : live) sqlite3_free(p);
    live.clear();
  }
}

TEST(EngineMemory, TheEngineRunsOnIt) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE t(n INTEGER PRIMARY KEY, s TEXT, b BLOB);"
                         "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 500)"
                         " INSERT INTO t SELECT x, printf('row %d', x), zeroblob(x * 100) FROM c;"
                         "CREATE INDEX ts ON t(s);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*), sum(length(b)), length(group_concat(s, ',')) FROM t", -1,
                               &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(statement, 0), 500);
  EXPECT_EQ(sqlite3_column_int64(statement, 1), 100LL * 500 * 501 / 2);
  // "row 1" to "row 9" are 5 bytes, to "row 99" 6, to "row 500" 7; 499 commas.
  EXPECT_EQ(sqlite3_column_int(statement, 2), 9 * 5 + 90 * 6 + 401 * 7 + 499);
  sqlite3_finalize(statement);
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);
}

#ifdef TEST_ADDRESS_SANITIZER
// One statement over a table of one text of length bytes.
class OneText {
 public:
  explicit OneText(int length) {
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    const std::string sql =
        "CREATE TABLE t(s TEXT); INSERT INTO t VALUES (printf('%." + std::to_string(length) + "c', 'x'));";
    EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db_, "SELECT s FROM t", -1, &statement_, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(statement_), SQLITE_ROW);
  }
  OneText(const OneText&) = delete;
  OneText& operator=(const OneText&) = delete;
  ~OneText() {
    sqlite3_finalize(statement_);
    sqlite3_close(db_);
  }
  const char* Text() const { return reinterpret_cast<const char*>(sqlite3_column_text(statement_, 0)); }
  int Bytes() const { return sqlite3_column_bytes(statement_, 0); }
  void Finalize() {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* statement_ = nullptr;
};

char ReadAt(const char* at) { return *static_cast<const volatile char*>(at); }

// The engine keeps a text in a block of its length plus two terminating
// bytes; the pool rounds that up to its size class. Every byte the engine
// did not ask for is poisoned.
TEST(EngineMemoryDeathTest, AReadPastAColumnsTextIsReported) {
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  for (const int length : {1000, 1001, 4000}) {
    OneText text(length);
    ASSERT_EQ(text.Bytes(), length);
    EXPECT_EQ(ReadAt(text.Text() + length - 1), 'x') << length;
    EXPECT_EQ(ReadAt(text.Text() + length), '\0') << length;
    // Within the rounding of its size class, and well past it.
    EXPECT_DEATH(ReadAt(text.Text() + length + 2), "AddressSanitizer") << length;
    EXPECT_DEATH(ReadAt(text.Text() + length + 100), "AddressSanitizer") << length;
  }
}

TEST(EngineMemoryDeathTest, AViewThatOutlivesItsStatementIsReported) {
  ASSERT_EQ(sqlite3_initialize(), SQLITE_OK);
  for (const int length : {100, 1000, 6000}) {
    OneText text(length);
    const char* view = text.Text();
    EXPECT_EQ(ReadAt(view), 'x') << length;
    text.Finalize();
    EXPECT_DEATH(ReadAt(view), "AddressSanitizer") << length;
  }
}
#endif

}  // namespace
}  // namespace talvinor
