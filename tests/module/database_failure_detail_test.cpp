// The database facts of a failure's log line: where the path came from, the
// reason, and what to do, for each kind of refusal, the confinement's among
// them (which a kernel without file rules cannot show a whole program).
#include "database_failure_detail.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "request_confinement.h"
#include "support/temp_folder.h"

namespace talvinor {
namespace {

using testing_support::TempFolder;

TDatabaseDiagnosis Diagnosis(std::string path, int error, std::string reason, bool from_variable = true) {
  TDatabaseDiagnosis diagnosis;
  diagnosis.Alias = "DBDEMOS";
  diagnosis.Variable = "TALVINOR_ALIAS_DBDEMOS";
  diagnosis.FromVariable = from_variable;
  diagnosis.Path = std::move(path);
  diagnosis.Error = error;
  diagnosis.Readable = error == 0;
  diagnosis.Reason = std::move(reason);
  return diagnosis;
}

TEST(DescribeDatabaseFailure, SaysWhatToDoForEachKindOfRefusal) {
  const std::string uid = std::to_string(::geteuid());
  const std::string set = "set TALVINOR_ALIAS_DBDEMOS to the path of a readable database file";
  TDatabaseDiagnosis relative =
      Diagnosis("db.sqlite", ENOENT, "No such file or directory (the folder /w has no db.sqlite)");
  relative.RelativeTo = "/w";
  TDatabaseDiagnosis unknown;
  unknown.Alias = "OTHER";
  unknown.Variable = "TALVINOR_ALIAS_OTHER";
  const std::vector<std::string> none;
  const std::vector<std::string> allowed = {"/srv/db", "/usr/share/talvinor"};
  TDatabaseDiagnosis server = Diagnosis("postgresql://talvinor:****@db1/dbdemos", 0, "");
  server.Readable = false;
  server.Server = true;
  const std::vector<std::string> from_uri = {"/srv/db", "postgresql://u:pw@h"};
  TDatabaseDiagnosis served = server;
  served.ServerEngine = true;
  struct Case {
    const char* name;
    TDatabaseDiagnosis diagnosis;
    const std::vector<std::string>& allowed;
    std::string text;
  };
  const Case cases[] = {
      {"missing",
       Diagnosis("/srv/db/x.sqlite", ENOENT, "No such file or directory (the folder /srv/db has no x.sqlite)"), none,
       "database DBDEMOS is \"/srv/db/x.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): No such file or directory (the folder "
       "/srv/db has no x.sqlite); what to do: " +
           set},
      {"relative", relative, none,
       "database DBDEMOS is \"db.sqlite\" (from TALVINOR_ALIAS_DBDEMOS; a relative path, taken from the folder /w): No "
       "such file or directory (the folder /w has no db.sqlite); what to do: " +
           set},
      {"the sample", Diagnosis("/p/share/talvinor/dbdemos.sqlite", ENOENT, "No such file", false), none,
       "database DBDEMOS is \"/p/share/talvinor/dbdemos.sqlite\" (the sample database beside the program, since "
       "TALVINOR_ALIAS_DBDEMOS is not set): No such file; what to do: install the sample database there, or " +
           set},
      {"permission", Diagnosis("/srv/db/x.sqlite", EACCES, "Permission denied (mode)"), allowed,
       "database DBDEMOS is \"/srv/db/x.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): Permission denied (mode); what to do: "
       "let user " +
           uid +
           " search every folder on the path and read the file, or set TALVINOR_ALIAS_DBDEMOS to a file it can read"},
      // Refused outside every folder the file rules allow: the confinement.
      {"confinement", Diagnosis("/home/db/x.sqlite", EACCES, "Permission denied (mode)"), allowed,
       "database DBDEMOS is \"/home/db/x.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): Permission denied (mode); it was the "
       "confinement: this process may read files only beneath /srv/db, /usr/share/talvinor; what to do: set "
       "TALVINOR_ALIAS_DBDEMOS in the environment the program is started with (its folder is then allowed), or put "
       "the database beneath one of those folders"},
      // Without file rules nothing is refused by path.
      {"no file rules", Diagnosis("/home/db/x.sqlite", EACCES, "Permission denied (mode)"), none,
       "database DBDEMOS is \"/home/db/x.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): Permission denied (mode); what to do: "
       "let user " +
           uid +
           " search every folder on the path and read the file, or set TALVINOR_ALIAS_DBDEMOS to a file it can read"},
      // A missing file is missing, outside the rules or not.
      {"missing outside", Diagnosis("/home/db/x.sqlite", ENOENT, "No such file"), allowed,
       "database DBDEMOS is \"/home/db/x.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): No such file; what to do: " + set},
      {"readable", Diagnosis("/srv/db/x.sqlite", 0, ""), allowed,
       "database DBDEMOS is \"/srv/db/x.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): the file can be read; what to do: see "
       "the message above, which says what is wrong with its content"},
      // A URI is no path: nothing of the file system or the confinement's
      // folders is said of it.
      {"a server, in the program that reads files only", server, allowed,
       "database DBDEMOS is \"postgresql://talvinor:****@db1/dbdemos\" (from TALVINOR_ALIAS_DBDEMOS), a database on a "
       "server, which this program cannot read: it reads database files only; what to do: run talvinor-postgresql, "
       "which reads server databases, or " +
           set},
      {"a server, in the program that reads servers", served, allowed,
       "database DBDEMOS is \"postgresql://talvinor:****@db1/dbdemos\" (from TALVINOR_ALIAS_DBDEMOS), a database on a "
       "server; what to do: check that the server is running and reachable at the hosts the URI names, and that the "
       "URI's user may connect to the database and read its tables (the message above says what failed)"},
      // A folder worked out from a URI shows no password either.
      {"confinement, a folder from a URI", Diagnosis("/home/db/x.sqlite", EACCES, "Permission denied"), from_uri,
       "database DBDEMOS is \"/home/db/x.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): Permission denied; it was the "
       "confinement: this process may read files only beneath /srv/db, postgresql://u:****@h; what to do: set "
       "TALVINOR_ALIAS_DBDEMOS in the environment the program is started with (its folder is then allowed), or put "
       "the database beneath one of those folders"},
      {"unknown alias", unknown, none,
       "database alias OTHER is not defined; what to do: set TALVINOR_ALIAS_OTHER to the path of its database file"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribeDatabaseFailure(c.diagnosis, c.allowed), c.text) << c.name;
}

// The file rules hold folders, wherever a link points: a database beneath an
// allowed folder that links elsewhere is outside, and a link to an allowed
// folder is inside.
TEST(DescribeDatabaseFailure, FollowsSymbolicLinksToJudgeTheConfinement) {
  const TempFolder allowed_folder("detail", 0755);
  const TempFolder elsewhere("detail", 0755);
  std::ofstream(elsewhere / "db.sqlite") << "bytes";
  std::ofstream(allowed_folder / "db.sqlite") << "bytes";
  ASSERT_EQ(::symlink((elsewhere / "db.sqlite").c_str(), (allowed_folder / "link.sqlite").c_str()), 0);
  ASSERT_EQ(::symlink(allowed_folder.path().c_str(), (elsewhere / "to-allowed").c_str()), 0);
  const std::vector<std::string> allowed = {allowed_folder.path()};
  const auto confinement = [&](const std::string& path) {
    const std::string text = DescribeDatabaseFailure(Diagnosis(path, EACCES, "Permission denied"), allowed);
    return text.find("it was the confinement") != std::string::npos;
  };
  EXPECT_TRUE(confinement(allowed_folder / "link.sqlite"));
  EXPECT_FALSE(confinement(elsewhere / "to-allowed/db.sqlite"));
  EXPECT_FALSE(confinement(allowed_folder / "db.sqlite"));
  EXPECT_TRUE(confinement(elsewhere / "db.sqlite"));
}

// The folders the confinement would allow: what a failure's line is judged
// against, and what a check of an installation reports.
TEST(DatabaseFoldersToAllow, AreTheFoldersOfTheAliasesOfTheEnvironment) {
  ::setenv("TALVINOR_ALIAS_DBDEMOS", "/srv/db/dbdemos.sqlite", 1);
  ::setenv("TALVINOR_ALIAS_OTHER", "relative.sqlite", 1);
  ::setenv("TALVINOR_ALIAS_EMPTY", "", 1);
  const std::vector<std::string> one = DatabaseFoldersToAllow(false);
  const std::vector<std::string> many = DatabaseFoldersToAllow(true);
  ::unsetenv("TALVINOR_ALIAS_DBDEMOS");
  ::unsetenv("TALVINOR_ALIAS_OTHER");
  ::unsetenv("TALVINOR_ALIAS_EMPTY");
  EXPECT_EQ(one, std::vector<std::string>{"/srv/db"});
  // Then the folder of each alias of the process's own, in its environment's
  // order (DBDEMOS's again); an empty alias allows nothing.
  EXPECT_EQ(many, (std::vector<std::string>{"/srv/db", "/srv/db", "."}));
}

}  // namespace
}  // namespace talvinor
