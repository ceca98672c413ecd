#include "data/internal/sql_params.h"

#include <gtest/gtest.h>

namespace talvinor {
namespace {

TEST(MarkParameters, ReplacesNamesOutsideLiteralsAndComments) {
  struct Case {
    const char* sql;
    const char* marked;
    std::vector<std::string> names;
  };
  // A doubled quote does not end a literal, and an unclosed one runs to the end of the text. A
  // colon counts only directly before a name, and "::" is left alone.
  const Case cases[] = {
      {"SELECT *\r\nFROM ORDERS\r\nWHERE\r\n(CustNo = :CustNo)\r\n",
       "SELECT *\r\nFROM ORDERS\r\nWHERE\r\n(CustNo = ?)\r\n",
       {"CustNo"}},
      {"a = :x AND b = :y_2", "a = ? AND b = ?", {"x", "y_2"}},
      {"a = ':x'", "a = ':x'", {}},
      {"a = 'it''s :x' AND b = :y", "a = 'it''s :x' AND b = ?", {"y"}},
      {"\":x\" = :x", "\":x\" = ?", {"x"}},
      {"[:x] = `:y` AND c = :z", "[:x] = `:y` AND c = ?", {"z"}},
      {"a -- :x\r\n= :y", "a -- :x\r\n= ?", {"y"}},
      {"a /* :x */ = :y", "a /* :x */ = ?", {"y"}},
      {"a::b, : x, :", "a::b, : x, :", {}},
      {"a = 'unclosed :x", "a = 'unclosed :x", {}},
      {"a = :x:y", "a = ??", {"x", "y"}},
  };
  for (const Case& c : cases) {
    const TMarkedStatement marked = MarkParameters(c.sql);
    EXPECT_EQ(marked.sql, c.marked) << c.sql;
    EXPECT_EQ(marked.names, c.names) << c.sql;
  }
}

}  // namespace
}  // namespace talvinor
