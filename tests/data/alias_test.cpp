/*
 * Checks how an alias name becomes a database path: through an environment variable when it has a
 * value, otherwise, for DBDEMOS, through a sample file sought relative to the program's path. The
 * first test changes the process environment and clears it again; the second passes the variable's
 * value and program path as arguments.
 */
#include "data/alias.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/temp_folder.h"

namespace talvinor {
namespace {

TEST(Alias, VariableNamesTheFile) {
  EXPECT_EQ(AliasVariable("DBDEMOS"), "TALVINOR_ALIAS_DBDEMOS");
  EXPECT_EQ(AliasVariable("dbDemos_2"), "TALVINOR_ALIAS_DBDEMOS_2");
  // An empty result marks a name that cannot form a variable: here an empty one, or one with a
  // space, dot or slash.
  EXPECT_EQ(AliasVariable(""), "");
  EXPECT_EQ(AliasVariable("DB DEMOS"), "");
  EXPECT_EQ(AliasVariable("../x"), "");

  ::setenv("TALVINOR_ALIAS_OTHER", "/srv/other.sqlite", 1);
  EXPECT_EQ(ResolveAlias("other"), "/srv/other.sqlite");
  ::setenv("TALVINOR_ALIAS_OTHER", "", 1);
  EXPECT_EQ(ResolveAlias("OTHER"), std::nullopt);
  ::unsetenv("TALVINOR_ALIAS_OTHER");
  EXPECT_EQ(ResolveAlias("OTHER"), std::nullopt);
  EXPECT_EQ(ResolveAlias("BAD NAME"), std::nullopt);
}

TEST(Alias, SampleDatabaseBesideTheProgram) {
  const testing_support::TempFolder folder("alias");
  const std::string root = folder.path();
  // Parents come before children because mkdir makes one level at a time.
  for (const char* dir : {"/lib", "/lib/cgi-bin", "/share", "/share/talvinor", "/tree", "/tree/build",
                          "/tree/build/talvinor", "/tree/build/sample"}) {
    ::mkdir((root + dir).c_str(), 0755);
  }
  const std::string installed_exe = root + "/lib/cgi-bin/talvinor";
  const std::string build_exe = root + "/tree/build/talvinor/talvinor";
  // Results are compared as text, so the ".." parts must stay unresolved.
  const std::string installed_db = root + "/lib/cgi-bin/../../share/talvinor/dbdemos.sqlite";
  const std::string build_db = root + "/tree/build/talvinor/../sample/dbdemos.sqlite";

  // Neither file yet: the installed place is given, and opening it fails.
  EXPECT_EQ(ResolveAliasWith("DBDEMOS", nullptr, installed_exe), installed_db);
  EXPECT_EQ(ResolveAliasWith("DBDEMOS", nullptr, build_exe),
            root + "/tree/build/talvinor/../../share/talvinor/dbdemos.sqlite");

  std::ofstream(root + "/share/talvinor/dbdemos.sqlite") << "x";
  std::ofstream(root + "/tree/build/sample/dbdemos.sqlite") << "x";
  EXPECT_EQ(ResolveAliasWith("DBDEMOS", nullptr, installed_exe), installed_db);
  // From the build folder, ../../share is /tree/share, which does not exist, so ../sample is
  // chosen.
  EXPECT_EQ(ResolveAliasWith("dbdemos", nullptr, build_exe), build_db);
  EXPECT_EQ(ResolveAliasWith("DBDEMOS", "/srv/mine.sqlite", build_exe), "/srv/mine.sqlite");
  // An empty value counts as unset, like nullptr.
  EXPECT_EQ(ResolveAliasWith("DBDEMOS", "", build_exe), build_db);
  EXPECT_EQ(ResolveAliasWith("OTHER", nullptr, build_exe), std::nullopt);
}

}  // namespace
}  // namespace talvinor
