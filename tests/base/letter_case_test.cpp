#include "base/letter_case.h"

#include <gtest/gtest.h>

#include <string>

namespace talvinor {
namespace {

TEST(SameText, FoldsOnlyTheLettersAToZ) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const Case cases[] = {
      {"", "", true},
      {"CustNo", "CUSTNO", true},
      {"custno", "CustNo", true},
      {"Cust_No1", "cUST_nO1", true},
      {"CustNo", "CustN", false},
      {"CustNo", "CustNo ", false},
      {"CustNo", "CustNa", false},
      // Neighbours of the letters differ by the same bit as a letter's cases.
      {"@", "`", false},
      {"[", "{", false},
      {"^", "~", false},
      // Bytes above 127 have no case here, whatever a locale says.
      {"\xe4", "\xc4", false},
      {"\xe4", "\xe4", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " | " << c.b;
    EXPECT_EQ(SameText(c.b, c.a), c.same) << c.b << " | " << c.a;
  }
}

TEST(UpperCase, RaisesOnlyTheLettersAToZ) {
  EXPECT_EQ(UpperCase("dbdemos"), "DBDEMOS");
  EXPECT_EQ(UpperCase("Alias_2 `x{y}@ \xe4"), "ALIAS_2 `X{Y}@ \xe4");
  EXPECT_EQ(UpperCase(""), "");
}

}  // namespace
}  // namespace talvinor
