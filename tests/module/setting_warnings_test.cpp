// The warnings for settings that look like the program's own: each finding
// once in the life of the process, at most kReportedFindings named, and one
// line that counts the rest of a check.
#include "setting_warnings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/memory_channels.h"

namespace talvinor {
namespace {

constexpr std::string_view kAliases[] = {"DBDEMOS"};

// Checks texts (as "NAME=VALUE" entries) and gives the lines written.
std::string Check(TSettingWarnings& warnings, const std::vector<std::string>& texts) {
  std::vector<const char*> entries;
  for (const std::string& text : texts) entries.push_back(text.c_str());
  entries.push_back(nullptr);
  TBytesOutput log;
  warnings.Check(entries.data(), log);
  return log.Bytes();
}

std::string WithoutRootLine(std::string lines) {
  if (lines.starts_with("t: warning: running as root;")) lines.erase(0, lines.find('\n') + 1);
  return lines;
}

TEST(TSettingWarnings, NamesEachFindingOnceInTheLifeOfTheProcess) {
  TSettingWarnings warnings("t", kAliases);
  const std::string unknown =
      " names no alias of this program, which uses DBDEMOS (TALVINOR_ALIAS_DBDEMOS); the variable is ignored\n";
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  const std::vector<std::string> texts = {"TALVINOR_ALIAS_DBDEMO=/x",
                                          "TALVINOR_ALIAS_DBDEMOS=db.sqlite\t ",
                                          "TALVINOR_ALIAS_=x",
                                          "TALVINOR_ALIAS_A\nB=/x",
                                          "PATH=/bin",
                                          "TALVINOR_ALIAS_DBDEMOS=",
                                          "TALVINOR_ALIAS_NOEQUALS",
                                          "TALVINOR_ALIAS_DBDEMO=/again"};
  const std::string first = Check(warnings, texts);
  EXPECT_EQ(first.starts_with("t: warning: running as root;"), ::geteuid() == 0);
  EXPECT_EQ(
      WithoutRootLine(first),
      "t: warning: TALVINOR_ALIAS_DBDEMO" + unknown +
          "t: warning: TALVINOR_ALIAS_DBDEMOS ends in 2 blanks, which are taken as part of the path "
          "\"db.sqlite\\x09 \"\n"
          "t: warning: TALVINOR_ALIAS_DBDEMOS names the relative path \"db.sqlite\\x09 \", taken from the folder " +
          here +
          "\n"
          "t: warning: TALVINOR_ALIAS_" +
          unknown + "t: warning: TALVINOR_ALIAS_A\\x0AB" + unknown);
  EXPECT_EQ(Check(warnings, texts), "") << "each finding once, the root warning too";
  // Another value of a known name is another finding.
  EXPECT_EQ(Check(warnings, {"TALVINOR_ALIAS_DBDEMOS=other.sqlite"}),
            "t: warning: TALVINOR_ALIAS_DBDEMOS names the relative path \"other.sqlite\", taken from the folder " +
                std::string(here) + "\n");
  EXPECT_EQ(Check(warnings, {"TALVINOR_ALIAS_DBDEMOS=/srv/db.sqlite", "TZ=UTC"}), "");
}

// A URI is no relative path; in this program (no engine for servers) it is
// a database that cannot be read, said once; no line shows its password.
TEST(TSettingWarnings, SaysOnceThatAServerCannotBeReadAndShowsItMasked) {
  TSettingWarnings warnings("t", kAliases);
  const std::string cannot =
      "\", which this program cannot read: it reads database files only; run talvinor-postgresql, which reads "
      "server databases\n";
  const std::vector<std::string> texts = {"TALVINOR_ALIAS_DBDEMOS=postgresql://talvinor:s3cret@db1/dbdemos",
                                          "TALVINOR_ALIAS_DBDEMOS=postgres://u:s3cret@/d "};
  const std::string first = WithoutRootLine(Check(warnings, texts));
  EXPECT_EQ(first,
            "t: warning: TALVINOR_ALIAS_DBDEMOS names the database on a server "
            "\"postgresql://talvinor:****@db1/dbdemos" +
                cannot +
                "t: warning: TALVINOR_ALIAS_DBDEMOS ends in 1 blank, which are taken as part of the URI "
                "\"postgres://u:****@/d \"\n"
                "t: warning: TALVINOR_ALIAS_DBDEMOS names the database on a server \"postgres://u:****@/d " +
                cannot);
  EXPECT_EQ(first.find("s3cret"), std::string::npos);
  EXPECT_EQ(Check(warnings, texts), "");
}

TEST(TSettingWarnings, CountsWhatIsBeyondTheNamedFindings) {
  TSettingWarnings warnings("t", kAliases);
  std::vector<std::string> texts;
  for (int i = 0; i < 40000; ++i) texts.push_back("TALVINOR_ALIAS_N" + std::to_string(i) + "=/x");
  const std::string summary =
      " more alias variables that name no alias of this program, or whose paths are "
      "relative or end in blanks, are not reported one by one\n";
  const std::string first = WithoutRootLine(Check(warnings, texts));
  EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 17);
  EXPECT_NE(first.find("t: warning: TALVINOR_ALIAS_N15 names"), std::string::npos);
  EXPECT_TRUE(first.ends_with("t: warning: 39984" + summary)) << first.substr(first.size() - 200);
  // The named ones stay said; the rest is counted again, on one line.
  EXPECT_EQ(Check(warnings, texts), "t: warning: 39984" + summary);
  EXPECT_EQ(Check(warnings, {"TALVINOR_ALIAS_N0=/x"}), "");
}

}  // namespace
}  // namespace talvinor
