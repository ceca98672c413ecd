// The path masks of the action table.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "web/path_mask.h"

namespace talvinor {
namespace {

TEST(MatchesMask, MatchesTheWholePathWithCaseIgnored) {
  struct Case {
    std::string mask;
    std::string path;
    bool matches;
  };
  // The rows fix the edges of a bracket set. A hyphen first or last stands for itself, a range
  // that runs backwards such as z-a holds nothing, [] matches no character and [!] matches
  // whichever one is there. A set that is never closed fails the match, even behind a star. The
  // bytes \xe4 and \xc4 stay different, so case folding leaves them alone.
  const Case cases[] = {
      {"/customerlist", "/customerlist", true},
      {"/customerlist", "/CUSTOMERLIST", true},
      {"/Root", "/root", true},
      {"/customerlist", "/customerlist/", false},
      {"/customerlist", "/customerlist/x", false},
      {"/customerlist", "/customer", false},
      {"/customerlist", "", false},
      {"", "", true},
      {"", "/", false},
      {"/", "", false},
      {"*", "", true},
      {"*", "/anything/at/all", true},
      {"/a*", "/a", true},
      {"/a*c", "/abbbc", true},
      {"/a*c", "/abbbcd", false},
      {"*b*", "aaabaaa", true},
      {"**", "x", true},
      {"/?", "/x", true},
      {"/?", "/", false},
      {"/?", "/xy", false},
      {"/[abc]", "/B", true},
      {"/[abc]", "/d", false},
      {"/[a-f]x", "/Ex", true},
      {"/[A-F]x", "/ex", true},
      {"/[a-f]x", "/gx", false},
      {"/[!a-f]", "/g", true},
      {"/[!a-f]", "/c", false},
      {"/[a-]", "/-", true},
      {"/[-a]", "/-", true},
      {"/[z-a]", "/m", false},
      {"/[]", "/x", false},
      {"/[!]", "/x", true},
      {"/[0-9][0-9]*", "/42abc", true},
      {"/[abc", "/a", false},
      {"*[", "anything", false},
      {"/\xe4", "/\xc4", false},
      {"/\xe4", "/\xe4", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesMask(c.mask, c.path), c.matches) << '"' << c.mask << "\" against \"" << c.path << '"';
  }
}

TEST(MatchesMask, HostileMasksAndPathsDoNotBacktrackExponentially) {
  const std::string path(20000, 'a');
  const auto start = std::chrono::steady_clock::now();
  // The path holds no b, so a matcher that retried the earlier stars would go through every way of
  // sharing 20000 letters among them before giving up.
  EXPECT_FALSE(MatchesMask("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", path));
  EXPECT_FALSE(MatchesMask("*?*?*?*?*?*?*?*?*?*?*[b]", path));
  EXPECT_TRUE(MatchesMask("*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a", path));
  EXPECT_FALSE(MatchesMask(std::string(5000, '*') + "b", path));
  // One limit covers all four matches together; the steady clock keeps a change of the system time
  // out of the measurement.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace talvinor
