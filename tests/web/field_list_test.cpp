// The splitting of request texts into fields, and finding a field by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/exceptions.h"
#include "web/field_list.h"

namespace talvinor {
namespace {

// Fields are split first and decoded afterwards, so "a%26b=1&c" gives "a&b=1" and "c": an encoded
// separator never splits. CR and LF end a field as the separator does, and empty fields are
// dropped. A double quote hides separators up to its partner, or to the end of the text when it
// has none.
TEST(ExtractFields, SplitsSkipsAndDecodes) {
  struct Case {
    std::string text;
    char separator;
    std::string blanks;
    std::vector<std::string> fields;
  };
  // Blanks are skipped only in front of a field: "  a=1 ;;  ; b=2;" gives "a=1 " with its trailing
  // space, then "b=2".
  const Case cases[] = {
      {"", '&', "", {}},
      {"CustNo=5&CustNo=7", '&', "", {"CustNo=5", "CustNo=7"}},
      {"a+b=c+d&id=%32", '&', "", {"a b=c d", "id=2"}},
      {"a=1&&b=2&", '&', "", {"a=1", "b=2"}},
      {"&", '&', "", {}},
      {" a=1& b", '&', "", {" a=1", " b"}},
      {"a=1\r\nb=2\rc=3\nd", '&', "", {"a=1", "b=2", "c=3", "d"}},
      {"q=\"x&y\"&z", '&', "", {"q=\"x&y\"", "z"}},
      {"q=\"open&rest", '&', "", {"q=\"open&rest"}},
      {"a%26b=1&c", '&', "", {"a&b=1", "c"}},
      {"a=1; TheCookie=4", ';', " ", {"a=1", "TheCookie=4"}},
      {"  a=1 ;;  ; b=2;", ';', " ", {"a=1 ", "b=2"}},
      {"n=\"x; y\"; m=2", ';', " ", {"n=\"x; y\"", "m=2"}},
      {"a=1;\r\n b=2", ';', " ", {"a=1", "b=2"}},
  };
  for (const Case& c : cases) {
    const TFieldList fields = ExtractFields(c.text, c.separator, c.blanks);
    EXPECT_EQ(std::vector<std::string>(fields.begin(), fields.end()), c.fields) << c.text;
  }
}

// The good field before the broken one is not returned either; a caller gets the full list or the
// exception.
TEST(ExtractFields, AFieldWithABrokenEscapeFailsTheWholeList) {
  EXPECT_THROW(ExtractFields("ok=1&bad=%zz", '&', ""), EWebModuleError);
  EXPECT_THROW(ExtractFields("a=1; TheCookie=%", ';', " "), EWebModuleError);
}

// Case is ignored for ASCII letters only: "\xe4" does not find "\xc4", though the two are one
// letter's cases in Latin-1.
TEST(TFieldList, FindsTheFirstFieldOfANameWithCaseIgnored) {
  const TFieldList fields({"CustNo=5", "custno=7", "flag", "=empty name", "e=", "x=a=b", "\xc4=umlaut"});
  struct Case {
    std::string name;
    std::string value;
  };
  const Case cases[] = {
      {"CustNo", "5"}, {"CUSTNO", "5"}, {"flag", ""}, {"", "empty name"}, {"e", ""},
      {"x", "a=b"},    {"missing", ""}, {"\xe4", ""}, {"\xc4", "umlaut"},
  };
  for (const Case& c : cases) EXPECT_EQ(fields.Values(c.name), c.value) << c.name;

  // Stops the test on a wrong count, so that the indexes below stay in range. Names gives "" for
  // "flag", which has no '='.
  ASSERT_EQ(fields.Count(), 7u);
  EXPECT_EQ(fields.Names(0), "CustNo");
  EXPECT_EQ(fields.ValueFromIndex(0), "5");
  EXPECT_EQ(fields.Names(2), "");
  EXPECT_EQ(fields.ValueFromIndex(2), "");
  EXPECT_EQ(fields.Names(5), "x");
  EXPECT_EQ(fields.ValueFromIndex(5), "a=b");
}

}  // namespace
}  // namespace talvinor
