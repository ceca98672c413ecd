// A FastCGI request's parameters as the CGI environment of its request.
#include "web/fastcgi_channels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names match whole and with case kept: "PATH" finds nothing although "PATH_INFO" begins with it,
// and "CASE" and "case" are two names.
TEST(TFastCGIEnvironment, FindsTheFirstParameterOfANameAndNothingElse) {
  // The closing nullptr ends the list: the constructor gets a bare pointer and no count, so the
  // entries could not be walked without it.
  const std::vector<const char*> params = {"PATH_INFO=/runquery", "QUERY_STRING=", "PATH_INFO=/second",
                                           "NO_EQUALS",           "=nameless",     "VALUE=a=b",
                                           "CASE=upper",          "case=lower",    nullptr};
  const talvinor::TFastCGIEnvironment environment(params.data());
  // An entry without '=' and a name that is missing both give "", so the value alone cannot tell
  // them apart.
  const struct {
    const char* name;
    std::string value;
  } cases[] = {
      {"PATH_INFO", "/runquery"},                                       // the first counts
      {"QUERY_STRING", ""},       {"NO_EQUALS", ""}, {"VALUE", "a=b"},  // split at the first '='
      {"", "nameless"},           {"CASE", "upper"}, {"case", "lower"}, {"PATH", ""},
      {"PATH_INFO=", ""},         {"MISSING", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(environment.Variable(c.name), c.value) << c.name;
  // A null array counts as an empty environment.
  EXPECT_EQ(talvinor::TFastCGIEnvironment(nullptr).Variable("PATH_INFO"), "");
}

}  // namespace
