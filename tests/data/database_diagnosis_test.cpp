// What the diagnosis of a database's path finds, folder by folder, on files
// made for each case; and how an engine failure names its alias.
#include "data/database_diagnosis.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "base/exceptions.h"
#include "support/temp_folder.h"

namespace talvinor {
namespace {

using testing_support::TempFolder;

TEST(DiagnosePath, SaysWhereThePathStopsAndWhy) {
  const TempFolder folder("diagnosis", 0755);
  const std::string base = folder.path();
  std::ofstream(folder / "db.sqlite") << "bytes";
  ::mkdir((folder / "sub").c_str(), 0755);
  ::mkfifo((folder / "fifo").c_str(), 0644);
  struct Case {
    std::string path;
    bool readable;
    int error;
    std::string reason;
  };
  const Case cases[] = {
      {base + "/db.sqlite", true, 0, ""},
      {base + "//./db.sqlite", true, 0, ""},
      {base + "/sub/../db.sqlite", true, 0, ""},
      // The database beside its folder: the folder is there, the file is not in it.
      {base + "/sub/db.sqlite", false, ENOENT,
       "No such file or directory (the folder " + base + "/sub has no db.sqlite)"},
      {base + "/gone/db.sqlite", false, ENOENT, "No such file or directory (there is no folder " + base + "/gone)"},
      {base + "/db.sqlite/x", false, ENOTDIR, "Not a directory (" + base + "/db.sqlite is a file, not a folder)"},
      {base + "/sub", false, EISDIR, "Is a directory (" + base + "/sub is a folder, not a database file)"},
      {base + "/fifo", false, EINVAL, "Not a regular file (" + base + "/fifo is a FIFO, a device or a socket)"},
      {"/", false, EISDIR, "Is a directory (/ is a folder, not a database file)"},
      {"", false, ENOENT, "No such file or directory (the path is empty)"},
  };
  for (const Case& c : cases) {
    TDatabaseDiagnosis diagnosis;
    DiagnosePath(c.path, diagnosis);
    EXPECT_EQ(diagnosis.Readable, c.readable) << c.path;
    EXPECT_EQ(diagnosis.Error, c.error) << c.path;
    EXPECT_EQ(diagnosis.Reason, c.reason) << c.path;
  }
}

TEST(DiagnosePath, TakesARelativePathFromTheWorkingFolder) {
  const TempFolder folder("diagnosis", 0755);
  std::ofstream(folder / "db.sqlite") << "bytes";
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(::chdir(folder.path().c_str()), 0);
  TDatabaseDiagnosis found;
  DiagnosePath("db.sqlite", found);
  TDatabaseDiagnosis missing;
  DiagnosePath("none/db.sqlite", missing);
  ASSERT_EQ(::chdir(before), 0);
  EXPECT_TRUE(found.Readable);
  EXPECT_EQ(missing.Reason, "No such file or directory (there is no folder " + folder.path() + "/none)");
}

TEST(DiagnosePath, NamesTheFolderThatMayNotBeSearchedAndTheFileThatMayNotBeRead) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may search and read everything; the program tests run these as another user";
  const TempFolder folder("diagnosis", 0755);
  ::mkdir((folder / "closed").c_str(), 0755);
  std::ofstream(folder / "closed/db.sqlite") << "bytes";
  std::ofstream(folder / "locked.sqlite") << "bytes";
  ::chmod((folder / "locked.sqlite").c_str(), 0);
  ::chmod((folder / "closed").c_str(), 0600);
  TDatabaseDiagnosis closed;
  DiagnosePath(folder / "closed/db.sqlite", closed);
  EXPECT_EQ(closed.Error, EACCES);
  EXPECT_EQ(closed.Reason, "Permission denied (the folder " + folder.path() + "/closed may not be searched)");
  TDatabaseDiagnosis locked;
  DiagnosePath(folder / "locked.sqlite", locked);
  EXPECT_EQ(locked.Error, EACCES);
  EXPECT_EQ(locked.Reason.rfind("Permission denied (the file has mode 0000, owner ", 0), 0u) << locked.Reason;
}

TEST(DiagnoseDatabase, SaysWhereTheAliasPointsAndWhereThatCameFrom) {
  const TempFolder folder("diagnosis", 0755);
  ::setenv("TALVINOR_ALIAS_DIAGNOSED", (folder / "none.sqlite").c_str(), 1);
  const TDatabaseDiagnosis named = DiagnoseDatabase("diagnosed");
  ::unsetenv("TALVINOR_ALIAS_DIAGNOSED");
  EXPECT_EQ(named.Alias, "diagnosed");
  EXPECT_EQ(named.Variable, "TALVINOR_ALIAS_DIAGNOSED");
  EXPECT_TRUE(named.FromVariable);
  EXPECT_EQ(named.Path, folder / "none.sqlite");
  EXPECT_EQ(named.RelativeTo, "");
  EXPECT_EQ(named.Error, ENOENT);

  ::setenv("TALVINOR_ALIAS_DIAGNOSED", "relative.sqlite", 1);
  const TDatabaseDiagnosis relative = DiagnoseDatabase("DIAGNOSED");
  ::unsetenv("TALVINOR_ALIAS_DIAGNOSED");
  char here[4096];
  ASSERT_NE(::getcwd(here, sizeof here), nullptr);
  EXPECT_EQ(relative.RelativeTo, here);

  const TDatabaseDiagnosis unknown = DiagnoseDatabase("NOSUCHALIAS");
  EXPECT_FALSE(unknown.Path.has_value());
  EXPECT_FALSE(unknown.FromVariable);
  EXPECT_EQ(unknown.Error, 0);
}

// A URI is no path: it is described masked, never looked for on the file
// system, and the diagnosis holds no password; this program (the layer's
// tests) has no engine for servers installed.
TEST(DiagnoseDatabase, DescribesADatabaseOnAServerByItsMaskedUri) {
  ::setenv("TALVINOR_ALIAS_DIAGNOSED", "postgresql://talvinor:s3cret@db1/dbdemos?password=s3cret", 1);
  const TDatabaseDiagnosis server = DiagnoseDatabase("DIAGNOSED");
  ::unsetenv("TALVINOR_ALIAS_DIAGNOSED");
  EXPECT_TRUE(server.Server);
  EXPECT_FALSE(server.ServerEngine);
  EXPECT_TRUE(server.FromVariable);
  EXPECT_EQ(server.Path, "postgresql://talvinor:****@db1/dbdemos?password=****");
  EXPECT_EQ(server.RelativeTo, "");
  EXPECT_EQ(server.Error, 0);
  EXPECT_EQ(server.Reason, "");
  EXPECT_FALSE(ReadsServerDatabases());

  const TDatabaseDiagnosis with = DiagnoseDatabaseWith("DBDEMOS", "postgres://u:pw@h/d", "/p/lib/cgi-bin/talvinor");
  EXPECT_TRUE(with.Server);
  EXPECT_EQ(with.Path, "postgres://u:****@h/d");
  EXPECT_EQ(with.Error, 0);
  // A file whose name begins with the scheme's letters but not "://" is a file.
  const TDatabaseDiagnosis file = DiagnoseDatabaseWith("DBDEMOS", "postgresql:/x.sqlite", "/p/lib/cgi-bin/talvinor");
  EXPECT_FALSE(file.Server);
  EXPECT_EQ(file.Error, ENOENT);
}

// The look for another program than the running one: the alias resolved
// from the given value and program's place, never from this process's
// environment.
TEST(DiagnoseDatabaseWith, LooksWhereTheGivenProgramWouldOpen) {
  const TempFolder folder("diagnosis", 0755);
  const std::string program = folder / "lib/cgi-bin/talvinor";
  // The walk goes through the program's folder, as the kernel does for "..".
  ::mkdir((folder / "lib").c_str(), 0755);
  ::mkdir((folder / "lib/cgi-bin").c_str(), 0755);
  ::mkdir((folder / "share").c_str(), 0755);
  ::mkdir((folder / "share/talvinor").c_str(), 0755);
  std::ofstream(folder / "share/talvinor/dbdemos.sqlite") << "bytes";
  std::ofstream(folder / "own.sqlite") << "bytes";
  // The variable of the process is not the one looked at.
  ::setenv("TALVINOR_ALIAS_DBDEMOS", (folder / "none.sqlite").c_str(), 1);
  const std::string own = folder / "own.sqlite";
  struct Case {
    const char* alias;
    const char* value;
    std::optional<std::string> path;
    bool from_variable;
    bool readable;
  };
  const Case cases[] = {
      {"DBDEMOS", nullptr, folder / "lib/cgi-bin/../../share/talvinor/dbdemos.sqlite", false, true},
      {"dbdemos", "", folder / "lib/cgi-bin/../../share/talvinor/dbdemos.sqlite", false, true},
      {"DBDEMOS", own.c_str(), own, true, true},
      {"OTHER", own.c_str(), own, true, true},
      {"OTHER", nullptr, std::nullopt, false, false},
      {"NO-SUCH", own.c_str(), std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    const TDatabaseDiagnosis diagnosis = DiagnoseDatabaseWith(c.alias, c.value, program);
    const std::string what = std::string(c.alias) + " " + (c.value == nullptr ? "(unset)" : c.value);
    EXPECT_EQ(diagnosis.Path, c.path) << what;
    EXPECT_EQ(diagnosis.FromVariable, c.from_variable) << what;
    EXPECT_EQ(diagnosis.Readable, c.readable) << what;
    EXPECT_EQ(diagnosis.Reason, "") << what;
  }
  ::unsetenv("TALVINOR_ALIAS_DBDEMOS");
}

TEST(FailedAlias, IsTheNameOnAnEngineFailuresContextLine) {
  struct Case {
    std::string message;
    std::optional<std::string> alias;
  };
  const Case cases[] = {
      {"unable to open database file\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB", "DBDEMOS"},
      {"no such column: x\r\nAlias: other", "other"},
      {"Unknown database alias\r\nAlias: ", ""},
      {"Customer: Dataset is closed", std::nullopt},
      // The context line comes last: a description that holds one names nothing.
      {"Alias: DBDEMOS", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FailedAlias(EDBEngineError(c.message)), c.alias) << c.message;
  EXPECT_EQ(FailedAlias(EConvertError("x\r\nAlias: DBDEMOS")), std::nullopt) << "not a database failure";
  EXPECT_EQ(FailedAlias(std::bad_alloc()), std::nullopt);
}

TEST(PathBeneath, ComparesTheWrittenPathsComponentByComponent) {
  struct Case {
    std::string path;
    std::string folder;
    bool beneath;
  };
  const Case cases[] = {
      {"/srv/db/dbdemos.sqlite", "/srv/db", true},
      {"/srv/db/dbdemos.sqlite", "/srv/db/", true},
      {"/srv//db/./dbdemos.sqlite", "/srv/db", true},
      {"/srv/db", "/srv/db", true},
      {"/srv/dbx/dbdemos.sqlite", "/srv/db", false},  // not a prefix of the text
      {"/srv/db/../other/dbdemos.sqlite", "/srv/db", false},
      {"/srv/dbdemos.sqlite", "/srv/db", false},
      {"/anything", "/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(PathBeneath(c.path, c.folder), c.beneath) << c.path << " in " << c.folder;
}

}  // namespace
}  // namespace talvinor
