// The installed talvinor-check, run as an operator runs it after deploying:
// its whole output and its exit status for each way an installation can be
// right or wrong.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "check_tool_run.h"
#include "data/alias.h"
#include "data/test_database.h"
#include "file_access_rules.h"
#include "support/sample_tables.h"
#include "support/temp_folder.h"
#include "system_call_filter.h"

namespace {

using namespace check_tool;

// One run of the tool and the whole output and exit status it must give.
struct ToolCase {
  const char* what;
  ToolRun run;
  std::string expected;
  int exit_code;
};

// Runs c's tool and checks its output, its exit status and an empty
// standard error; the result is there for further checks.
ToolResult ExpectToolCase(const ToolCase& c) {
  const ToolResult result = RunTool(c.run);
  EXPECT_EQ(result.out, c.expected) << c.what;
  EXPECT_EQ(result.err, "") << c.what;
  EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
  return result;
}

TEST(TalvinorCheck, GivesEveryFindingOfAnInstallation) {
  const TempFolder folder("check", 0755);
  const std::string own = folder / "own.sqlite";
  data_test::RunSql(own, testing_support::kSampleTables);
  const std::string wal = folder / "wal.sqlite";
  data_test::RunSql(wal, "PRAGMA journal_mode=WAL;" + testing_support::kSampleTables);
  const std::string partial = folder / "partial.sqlite";
  data_test::RunSql(partial, testing_support::kCustomerTable + testing_support::kOrdersTable);
  const std::string fifo = folder / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string text = folder / "notes.txt";
  WriteFile(text, "not a database, only some text that is long enough to hold a header\n");
  // A program file without execute bits (the check never runs it), with
  // neither pindrel nor a sample database beside it.
  const std::string bare = folder / "bare/lib/cgi-bin";
  std::filesystem::create_directories(bare);
  WriteFile(bare + "/talvinor", "a program copied without its mode\n");
  ::chmod((bare + "/talvinor").c_str(), 0644);

  const std::string fail = "FAIL alias DBDEMOS: ";
  const std::string found = "ok   alias DBDEMOS: ";
  const ToolCase cases[] = {
      {"the sample database beside the program", ToolRun{}, Expected(HealthyAlias(kSample, kUnset), 0, 0), 0},
      {"an empty variable counts as unset", WithEnv({"TALVINOR_ALIAS_DBDEMOS="}),
       Expected(HealthyAlias(kSample, "the sample database beside the program (TALVINOR_ALIAS_DBDEMOS is empty)"), 0,
                0),
       0},
      {"a database of one's own", WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + own}),
       Expected(HealthyAlias(own, kFromVariable), 0, 0), 0},
      {"a relative path, taken from the folder the tool starts in",
       WithEnv({"TALVINOR_ALIAS_DBDEMOS=own.sqlite"}, folder.path()),
       Expected(found + "own.sqlite, " + kFromVariable +
                    "\nwarn alias DBDEMOS: the path is relative, here taken from the folder " +
                    Canonical(folder.path()) + ": the program takes it from the folder it is started in\n" +
                    HealthyAlias(own, kFromVariable).substr(HealthyAlias(own, kFromVariable).find('\n') + 1),
                0, 1),
       0},
      {"a missing file", WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + folder / "missing.sqlite"}),
       Expected(found + folder / "missing.sqlite" + ", " + kFromVariable + "\n" + fail +
                    "not readable: No such file or directory (the folder " + folder.path() +
                    " has no missing.sqlite)\n",
                1, 0),
       1},
      {"a path that ends in a blank", WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + own + " "}),
       Expected(found + own + " , " + kFromVariable +
                    "\nwarn alias DBDEMOS: the path ends in a blank, which is part of the file's name\n" + fail +
                    "not readable: No such file or directory (the folder " + folder.path() + " has no own.sqlite )\n",
                1, 1),
       1},
      {"a FIFO", WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + fifo}),
       Expected(found + fifo + ", " + kFromVariable + "\n" + fail + "not readable: Not a regular file (" + fifo +
                    " is a FIFO, a device or a socket)\n",
                1, 0),
       1},
      {"a folder", WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + folder.path()}),
       Expected(found + folder.path() + ", " + kFromVariable + "\n" + fail + "not readable: Is a directory (" +
                    folder.path() + " is a folder, not a database file)\n",
                1, 0),
       1},
      {"a database in WAL journal mode", WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + wal}),
       Expected(found + wal + ", " + kFromVariable + "\n" + found + "readable\n" + fail +
                    "The database is in WAL journal mode, which cannot be read without writing files beside it; "
                    "convert it with PRAGMA journal_mode=DELETE\n",
                1, 0),
       1},
      {"a database without two of the tables", WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + partial}),
       Expected(found + partial + ", " + kFromVariable + "\n" + found + "readable\n" + found +
                    "a regular file, not in WAL journal mode\n" + found + "table CUSTOMER.DB found\n" + found +
                    "table ORDERS found\n" + fail + "table biolife.db missing\n" + fail + "table employee.db missing\n",
                2, 0),
       1},
      {"a file that is no database", WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + text}),
       Expected(found + text + ", " + kFromVariable + "\n" + found + "readable\n" + found +
                    "a regular file, not in WAL journal mode\n" + fail + "file is not a database\n",
                1, 0),
       1},
      {"misspelled alias variables, while the alias keeps its default",
       WithEnv({"TALVINOR_ALIAS_dbdemos=" + own, "TALVINOR_ALIAS_DBDEMO=" + own, "TALVINOR_ALIAS_DBDEMO=" + own}),
       Expected("FAIL variable TALVINOR_ALIAS_DBDEMO: names no alias the program uses (DBDEMOS)\n"
                "FAIL variable TALVINOR_ALIAS_dbdemos: names no alias the program uses (DBDEMOS)\n" +
                    HealthyAlias(kSample, kUnset),
                2, 0),
       1},
      {"a program that cannot run, alone in its folder", WithArgs({"--program=" + bare + "/talvinor"}),
       Expected(found + bare + "/../../share/talvinor/dbdemos.sqlite, " + kUnset + "\n" + fail +
                    "not readable: No such file or directory (there is no folder " + bare + "/../../share)\n",
                3, 0,
                "FAIL program talvinor: " + bare + "/talvinor: not executable\nFAIL program pindrel: " + bare +
                    "/pindrel: No such file or directory\n"),
       1},
      {"the stage's program given by a path with a dot folder",
       WithArgs({"--program", kStage + "/bin/../lib/cgi-bin/talvinor"}), Expected(HealthyAlias(kSample, kUnset), 0, 0),
       0},
  };
  for (const ToolCase& c : cases) ExpectToolCase(c);
}

TEST(TalvinorCheck, ChecksADatabaseOnAServerWithoutShowingItsPassword) {
  const ServerInstallation installed;
  const std::string port = std::to_string(UnusedPort());
  ASSERT_NE(port, "0");
  const std::string found = "ok   alias DBDEMOS: ";
  const std::string fail = "FAIL alias DBDEMOS: ";
  const std::string named_user = found + "a database on a server, the URI names its user\n";
  const auto server = [&](const std::string& uri) {
    ToolRun run = WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + uri});
    run.args = {"--program", installed.program};
    return run;
  };
  const std::string refused =
      CHECKS_SERVER_CONNECTIONS
          ? fail + "no connection: connection to server at \"127.0.0.1\", port " + port +
                " failed: Connection refused; Is the server running on that host and accepting TCP/IP connections?\n"
          : "warn alias DBDEMOS: the connection is not checked: this tool is built without PostgreSQL\n";
  const std::string bad_query = CHECKS_SERVER_CONNECTIONS
                                    ? fail + "the URI does not parse: invalid URI query parameter: \"bogus\"\n"
                                    : named_user +
                                          "warn alias DBDEMOS: the connection is not checked: this tool is "
                                          "built without PostgreSQL\n";
  const int bad_query_problems = CHECKS_SERVER_CONNECTIONS ? 1 : 0;
  const int refused_problems = CHECKS_SERVER_CONNECTIONS ? 1 : 0;
  const std::string no_user =
      fail +
      "the URI names no user: without one the connection looks the process's owner up in the system's user "
      "database, which the confined program may not read; name one (postgresql://USER@HOST/DATABASE)\n";
  const ToolCase cases[] = {
      {"no user, over a socket folder", server("postgresql:///dbdemos?host=/run/postgresql&password=s3cret"),
       Expected(found + "postgresql:///dbdemos?host=/run/postgresql&password=****, " + kFromVariable + "\n" + no_user,
                1, 0, installed.Lines()),
       1},
      {"a password but no user", server("postgres://:s3cret@127.0.0.1/dbdemos"),
       Expected(found + "postgres://:****@127.0.0.1/dbdemos, " + kFromVariable + "\n" + no_user, 1, 0,
                installed.Lines()),
       1},
      {"a parameter the parser does not know", server("postgresql://talvinor:s3cret@127.0.0.1/dbdemos?bogus=1"),
       Expected(found + "postgresql://talvinor:****@127.0.0.1/dbdemos?bogus=1, " + kFromVariable + "\n" + bad_query,
                bad_query_problems, 1 - bad_query_problems, installed.Lines()),
       bad_query_problems},
      {"a server that is not running", server("postgresql://talvinor:s3cret@127.0.0.1:" + port + "/dbdemos"),
       Expected(found + "postgresql://talvinor:****@127.0.0.1:" + port + "/dbdemos, " + kFromVariable + "\n" +
                    named_user + refused,
                refused_problems, 1 - refused_problems, installed.Lines()),
       refused_problems},
      // The program that reads files only is told what to run instead.
      {"the program that reads database files only",
       WithEnv({"TALVINOR_ALIAS_DBDEMOS=postgresql://talvinor:s3cret@"
                "127.0.0.1:" +
                port + "/dbdemos"}),
       Expected(found + "postgresql://talvinor:****@127.0.0.1:" + port + "/dbdemos, " + kFromVariable + "\n" +
                    named_user + fail +
                    "talvinor reads database files only: run talvinor-postgresql, which reads server databases "
                    "(check it with --program " +
                    kPrograms + "/talvinor-postgresql)\n",
                1, 0),
       1},
  };
  for (const ToolCase& c : cases) {
    const ToolResult result = ExpectToolCase(c);
    EXPECT_EQ(result.out.find("s3cret"), std::string::npos) << c.what;
  }
  if (!CHECKS_SERVER_CONNECTIONS) return;
  // The parser's own messages quote the part they refuse, or the whole URI:
  // the password in them is masked too.
  const ToolCase quoting[] = {
      {"a password that is no percent-encoding", server("postgresql://u:%zzs3cret@h/d"),
       Expected(found + "postgresql://u:****@h/d, " + kFromVariable + "\n" + fail +
                    "the URI does not parse: invalid percent-encoded token: \"****\"\n",
                1, 0, installed.Lines()),
       1},
      {"an address cut off", server("postgresql://u:s3cret@[::1/d?password=s3cret"),
       Expected(found + "postgresql://u:****@[::1/d?password=****, " + kFromVariable + "\n" + fail +
                    "the URI does not parse: end of string reached when looking for matching \"]\" in IPv6 host "
                    "address in URI: \"postgresql://u:****@[::1/d?password=****\"\n",
                1, 0, installed.Lines()),
       1},
  };
  for (const ToolCase& c : quoting) {
    const ToolResult result = RunTool(c.run);
    EXPECT_EQ(result.out, c.expected) << c.what;
    EXPECT_EQ(result.exit_code, c.exit_code) << c.what;
    EXPECT_EQ(result.out.find("s3cret"), std::string::npos) << c.what;
  }
}

// Whose permissions the tool is refused by: as root, the check runs as
// nobody (root reads everything); otherwise as the caller (user -1). The
// reason to skip when neither can be done.
struct RefusedUser {
  int user = -1;
  std::string skip;
};

RefusedUser UserToBeRefused() {
  if (::geteuid() != 0) return {};
  const ToolResult probe = RunTool([] {
    ToolRun run = WithArgs({"--version"});
    run.user = kNobody;
    return run;
  }());
  if (probe.exit_code != 0) return {-1, "the stage cannot be reached as user nobody"};
  return {kNobody, ""};
}

TEST(TalvinorCheck, SaysWhyADatabaseCannotBeRead) {
  const RefusedUser refused = UserToBeRefused();
  if (!refused.skip.empty()) GTEST_SKIP() << refused.skip;
  const TempFolder folder("check-refused", 0755);
  const std::string unreadable = folder / "unreadable.sqlite";
  data_test::RunSql(unreadable, testing_support::kSampleTables);
  ::chmod(unreadable.c_str(), 0);
  const std::string locked = folder / "locked";
  ASSERT_EQ(::mkdir(locked.c_str(), 0700), 0);
  data_test::RunSql(locked + "/db.sqlite", testing_support::kSampleTables);
  ::chmod(locked.c_str(), 0600);

  const std::string found = "ok   alias DBDEMOS: ";
  const std::string fail = "FAIL alias DBDEMOS: ";
  const std::string relative = "warn alias DBDEMOS: the path is relative, here taken from the folder " +
                               Canonical(folder.path()) + ": the program takes it from the folder it is started in\n";
  // The file's mode and owner against the ids the check runs with.
  struct stat status {};
  ASSERT_EQ(::stat(unreadable.c_str(), &status), 0);
  const std::string runs_as = refused.user >= 0 ? std::to_string(refused.user) + ":" + std::to_string(refused.user)
                                                : std::to_string(::geteuid()) + ":" + std::to_string(::getegid());
  const std::string refused_file = "Permission denied (the file has mode 0000, owner " + std::to_string(status.st_uid) +
                                   ", group " + std::to_string(status.st_gid) + "; the process runs as " + runs_as +
                                   ")";
  struct Case {
    const char* what;
    std::string database;
    std::string start_folder;
    std::string alias_lines;
  };
  const Case cases[] = {
      {"a file it may not read", unreadable, "/",
       found + unreadable + ", " + kFromVariable + "\n" + fail + "not readable: " + refused_file + "\n"},
      {"a folder it may not search", locked + "/db.sqlite", "/",
       found + locked + "/db.sqlite, " + kFromVariable + "\n" + fail + "not readable: Permission denied (the folder " +
           locked + " may not be searched)\n"},
      {"a folder it may not search, on a relative path", "locked/db.sqlite", folder.path(),
       found + "locked/db.sqlite, " + kFromVariable + "\n" + relative + fail +
           "not readable: Permission denied (the folder " + Canonical(folder.path()) +
           "/locked may not be searched)\n"},
  };
  for (const Case& c : cases) {
    const ToolResult result = RunTool([&] {
      ToolRun run = WithEnv({"TALVINOR_ALIAS_DBDEMOS=" + c.database}, c.start_folder);
      run.user = refused.user;
      return run;
    }());
    const int warnings = c.start_folder == "/" ? 0 : 1;
    EXPECT_EQ(result.out, Expected(c.alias_lines, 1, warnings, kStagePrograms, refused.user < 0)) << c.what;
    EXPECT_EQ(result.exit_code, 1) << c.what;
  }
}

TEST(TalvinorCheck, AnswersItsOptionsAndRefusesOthers) {
  const std::string usage =
      "Usage: talvinor-check [--program PATH]\n"
      "Checks an installation of Talvinor as a request of the program would find\n"
      "it in this environment: the installed programs, each database alias the\n"
      "program uses (its file, whether it can be read, the checks before opening,\n"
      "its tables; or its server: the URI, masked, the connection, its tables,\n"
      "whether the role is read-only), alias variables that name no alias the\n"
      "program uses, and the confinement the kernel gives. Prints one line per\n"
      "check.\n"
      "\n"
      "  --program PATH  the installed talvinor or talvinor-postgresql, whose place\n"
      "                  gives the sample database's (default:\n"
      "                  ../lib/cgi-bin/talvinor from this tool's folder);\n"
      "                  pindrel is looked for beside it\n"
      "  --help          print this text and exit\n"
      "  --version       print the version and exit\n"
      "\n"
      "Run it as the user the web server runs the programs as, with the variables\n"
      "the server gives them. Exit status: 0 all well, 1 a problem, 2 a usage error.\n";
  const auto refusal = [](const std::string& what) {
    return "talvinor-check: " + what + "\nTry 'talvinor-check --help'.\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int exit_code;
  };
  const Case cases[] = {
      {{"--help"}, usage, "", 0},
      // The first option decides: nothing after --help is looked at.
      {{"--help", "--bogus"}, usage, "", 0},
      {{"--version"}, "talvinor-check " PROJECT_VERSION "\n", "", 0},
      {{"--bogus"}, "", refusal("unknown option '--bogus'"), 2},
      {{"-h"}, "", refusal("unknown option '-h'"), 2},
      {{"--program"}, "", refusal("--program needs a path"), 2},
      {{"--program="}, "", refusal("--program needs a path"), 2},
      {{"check"}, "", refusal("unexpected argument 'check'"), 2},
  };
  for (const Case& c : cases) {
    const ToolResult result = RunTool(WithArgs(c.args));
    const std::string what = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(result.out, c.out) << what;
    EXPECT_EQ(result.err, c.err) << what;
    EXPECT_EQ(result.exit_code, c.exit_code) << what;
  }
}

// The tool checks the aliases and tables the module's datasets name: a
// table added to the module, or renamed there, must be added to the tool.
TEST(TalvinorCheck, ChecksEveryAliasAndTableTheModuleNames) {
  const std::string module = ReadFile(TEST_SOURCE_DIR "/talvinor/main.h");
  const std::string checked = RunTool(ToolRun{}).out;
  std::set<std::string> aliases, tables;
  const std::regex alias_pattern(R"(\.DatabaseName = "([^"]+)\")"), table_pattern(R"(\.TableName = "([^"]+)\")"),
      query_pattern(R"("FROM (\w+)\")");
  for (const auto& [pattern, names] :
       {std::pair{&alias_pattern, &aliases}, std::pair{&table_pattern, &tables}, std::pair{&query_pattern, &tables}}) {
    for (std::sregex_iterator it(module.begin(), module.end(), *pattern), end; it != end; ++it) {
      names->insert((*it)[1]);
    }
  }
  // The list the tool and the program's warnings on settings both check.
  ASSERT_EQ(aliases, std::set<std::string>(talvinor::kProgramAliases.begin(), talvinor::kProgramAliases.end()));
  ASSERT_FALSE(tables.empty()) << "no table found in the module";
  for (const std::string& table : tables) {
    EXPECT_NE(checked.find("ok   alias DBDEMOS: table " + table + " found\n"), std::string::npos) << table;
  }
}

}  // namespace
