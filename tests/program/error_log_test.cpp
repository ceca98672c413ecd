// Whole-program tests of what talvinor writes to the server's error log
// (standard error under CGI, the request's error stream under FastCGI): one
// line per failure answer that says where the database is and why it cannot
// be read, warnings for settings that look like the program's own but are
// not, and the client's answer byte for byte as it is without them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/fastcgi_client.h"
#include "support/page_request.h"
#include "support/run_cgi.h"
#include "support/temp_folder.h"

namespace {

using testing_support::CgiRequest;
using testing_support::CgiResult;
using testing_support::FastCgiAnswer;
using testing_support::FastCgiServer;
using testing_support::MakeRequest;
using testing_support::RunCgi;
using testing_support::SendFastCgi;
using testing_support::StagedProgram;
using testing_support::TempFolder;

std::string Program() { return StagedProgram("talvinor"); }

std::string SampleDatabase() { return std::string(TEST_BINARY_DIR) + "/stage/share/talvinor/dbdemos.sqlite"; }

// The user a web server runs the program as: when the tests run as root,
// nobody (so that permissions count); else the tests' own user.
constexpr int kNobody = 65534;
bool AsRoot() { return ::geteuid() == 0; }
int ServerUser() { return AsRoot() ? kNobody : -1; }
std::string ServerIds() {
  return AsRoot() ? "65534:65534" : std::to_string(::geteuid()) + ":" + std::to_string(::getegid());
}
std::string ServerUid() { return AsRoot() ? "65534" : std::to_string(::geteuid()); }

constexpr char kRootWarning[] =
    "talvinor: warning: running as root; a CGI or FastCGI program has no business running as root: run it as the "
    "web server's user (www-data)\n";

// The customer list's answer when its database cannot be opened.
std::string OpenFailureAnswer(const std::string& description) {
  const std::string page = "<html><body><h1>Internal Application Error</h1>\r\n<p>" + description +
                           "\r\nAlias: DBDEMOS\r\nTable: CUSTOMER.DB\r\n<p><hr width=\"100%\"><i>/customerlist</i>"
                           "</body></html>";
  return "Status: 500 Internal Server Error\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(page.size()) + "\r\nContent:\r\n\r\n" + page;
}

std::string FailureLine(const std::string& description, const std::string& facts) {
  return "talvinor: dispatch failure page for path info \"/customerlist\": " + description +
         " | Alias: DBDEMOS | Table: CUSTOMER.DB; database DBDEMOS is " + facts + "\n";
}

void CopyFile(const std::string& from, const std::string& to, std::filesystem::perms perms) {
  std::filesystem::copy_file(from, to);
  std::filesystem::permissions(to, perms);
}

// A broken set-up, one line each: the answer stays the failure page, and
// the log says where the alias points, the system's reason and what to do.
TEST(ErrorLog, SaysWhyTheDatabaseOfEachBrokenSetUpCannotBeRead) {
  const TempFolder folder("errorlog", 0755);
  const std::string f = folder.path();
  std::filesystem::create_directory(f + "/db");
  std::filesystem::create_directory(f + "/closed");
  CopyFile(SampleDatabase(), f + "/closed/dbdemos.sqlite", std::filesystem::perms(0644));
  std::filesystem::permissions(f + "/closed", std::filesystem::perms(0700));
  CopyFile(SampleDatabase(), f + "/db/locked.sqlite", std::filesystem::perms(0));
  CopyFile(SampleDatabase(), f + "/dbdemos.sqlite", std::filesystem::perms(0644));
  // The program copied on its own, without the sample database beside it.
  std::filesystem::create_directories(f + "/lib/cgi-bin");
  CopyFile(Program(), f + "/lib/cgi-bin/talvinor", std::filesystem::perms(0755));
  struct stat locked {};
  ASSERT_EQ(::stat((f + "/db/locked.sqlite").c_str(), &locked), 0);

  const std::string set_alias = "; what to do: set TALVINOR_ALIAS_DBDEMOS to the path of a readable database file";
  const std::string let_user = "; what to do: let user " + ServerUid() +
                               " search every folder on the path and read the file, or set TALVINOR_ALIAS_DBDEMOS "
                               "to a file it can read";
  struct Case {
    std::string name;
    std::string program;
    std::string alias;  // "" leaves TALVINOR_ALIAS_DBDEMOS unset
    std::string description;
    std::string facts;
  };
  const Case cases[] = {
      {"a missing database", Program(), f + "/db/missing.sqlite", "unable to open database file",
       "\"" + f + "/db/missing.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): No such file or directory (the folder " + f +
           "/db has no missing.sqlite)" + set_alias},
      {"one unreadable by the server's user", Program(), f + "/db/locked.sqlite", "unable to open database file",
       "\"" + f +
           "/db/locked.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): Permission denied (the file has mode 0000, owner " +
           std::to_string(locked.st_uid) + ", group " + std::to_string(locked.st_gid) + "; the process runs as " +
           ServerIds() + ")" + let_user},
      {"a folder not searchable", Program(), f + "/closed/dbdemos.sqlite", "unable to open database file",
       "\"" + f + "/closed/dbdemos.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): Permission denied (the folder " + f +
           "/closed may not be searched)" + let_user},
      // The file lies beside the folder the alias names.
      {"the database beside its folder", Program(), f + "/db/dbdemos.sqlite", "unable to open database file",
       "\"" + f + "/db/dbdemos.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): No such file or directory (the folder " + f +
           "/db has no dbdemos.sqlite)" + set_alias},
      {"an alias naming a missing folder", Program(), f + "/nowhere/dbdemos.sqlite", "unable to open database file",
       "\"" + f +
           "/nowhere/dbdemos.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): No such file or directory (there is no "
           "folder " +
           f + "/nowhere)" + set_alias},
      {"an alias naming a folder", Program(), f + "/db", "The database is not a regular file",
       "\"" + f + "/db\" (from TALVINOR_ALIAS_DBDEMOS): Is a directory (" + f +
           "/db is a folder, not a database file)" + set_alias},
      {"the program copied without its database", f + "/lib/cgi-bin/talvinor", "", "unable to open database file",
       "\"" + f +
           "/lib/cgi-bin/../../share/talvinor/dbdemos.sqlite\" (the sample database beside the program, since "
           "TALVINOR_ALIAS_DBDEMOS is not set): No such file or directory (there is no folder " +
           f +
           "/lib/cgi-bin/../../share); what to do: install the sample database there, or set "
           "TALVINOR_ALIAS_DBDEMOS to the path of a readable database file"},
  };
  for (const Case& c : cases) {
    CgiRequest request =
        MakeRequest({.path = "/customerlist",
                     .extra = c.alias.empty() ? testing_support::Variables{}
                                              : testing_support::Variables{{"TALVINOR_ALIAS_DBDEMOS", c.alias}}});
    request.user = ServerUser();
    const CgiResult result = RunCgi(c.program, request);
    EXPECT_EQ(result.exit_code, 0) << c.name;
    EXPECT_EQ(result.output, OpenFailureAnswer(c.description)) << c.name;
    EXPECT_EQ(result.errors, FailureLine(c.description, c.facts)) << c.name;
  }
}

// An alias naming a database on a server, in the program that reads
// database files only: the answer is the failure page, the log says which
// program reads server databases, and no byte of standard output or error
// holds the URI's password, however it is written.
TEST(ErrorLog, AServerAliasIsLoggedMaskedWithTheProgramThatReadsIt) {
  struct Case {
    std::string uri;
    std::string masked;
  };
  const Case cases[] = {
      {"postgresql://talvinor:s3cret@db1/dbdemos", "postgresql://talvinor:****@db1/dbdemos"},
      {"postgresql://talvinor@/dbdemos?host=/run/postgresql&password=s3cret",
       "postgresql://talvinor@/dbdemos?host=/run/postgresql&password=****"},
      {"postgres://talvinor:s3cr%65t@127.0.0.1:5432,127.0.0.2/dbdemos?target_session_attrs=read-only",
       "postgres://talvinor:****@127.0.0.1:5432,127.0.0.2/dbdemos?target_session_attrs=read-only"},
  };
  const std::string head = "talvinor: dispatch failure page for path info \"/customerlist\": ";
  for (const Case& c : cases) {
    CgiRequest request = MakeRequest({.path = "/customerlist", .extra = {{"TALVINOR_ALIAS_DBDEMOS", c.uri}}});
    request.user = ServerUser();
    const CgiResult result = RunCgi(Program(), request);
    EXPECT_EQ(result.exit_code, 0) << c.uri;
    EXPECT_TRUE(result.output.starts_with("Status: 500 Internal Server Error\r\n")) << c.uri;
    for (const std::string& secret : {std::string("s3cret"), std::string("s3cr%65t")}) {
      EXPECT_EQ(result.output.find(secret), std::string::npos) << c.uri << "\n" << result.output;
      EXPECT_EQ(result.errors.find(secret), std::string::npos) << c.uri << "\n" << result.errors;
    }
    // The warning of the settings, then the failure's line: the engine's
    // message, then what the log adds of the alias.
    const std::string warning = "talvinor: warning: TALVINOR_ALIAS_DBDEMOS names the database on a server \"" +
                                c.masked +
                                "\", which this program cannot read: it reads database files only; run "
                                "talvinor-postgresql, which reads server databases\n";
    const std::string facts = "; database DBDEMOS is \"" + c.masked +
                              "\" (from TALVINOR_ALIAS_DBDEMOS), a database on a server, which this program cannot "
                              "read: it reads database files only; what to do: run talvinor-postgresql, which reads "
                              "server databases, or set TALVINOR_ALIAS_DBDEMOS to the path of a readable database "
                              "file\n";
    EXPECT_TRUE(result.errors.starts_with(warning + head)) << result.errors;
    EXPECT_TRUE(result.errors.ends_with(facts)) << result.errors;
    EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 2) << result.errors;
  }
}

TEST(ErrorLog, AnAnsweredRequestWritesNothingAndRootIsWarnedOnce) {
  const CgiRequest request = MakeRequest({.path = "/customerlist"});
  CgiRequest as_server = request;
  as_server.user = ServerUser();
  const CgiResult served = RunCgi(Program(), as_server);
  EXPECT_EQ(served.output.substr(0, 15), "Status: 200 OK\r");
  EXPECT_EQ(served.errors, "");
  if (!AsRoot()) GTEST_SKIP() << "not root: the warning for root cannot be seen";
  const CgiResult as_root = RunCgi(Program(), request);
  EXPECT_EQ(as_root.output, served.output);
  EXPECT_EQ(as_root.errors, kRootWarning);
}

// A path info from a client reaches the log escaped, on the one line.
TEST(ErrorLog, TheProcessFailureAnswerLogsThePathInfoEscaped) {
  CgiRequest request = MakeRequest({.path = "/biolife\r\ntalvinor: forged\x1b[2J\\", .method = "POST", .body = "abc"});
  request.stdin_kind = testing_support::Stdin::kDirectory;
  request.user = ServerUser();
  const CgiResult result = RunCgi(Program(), request);
  EXPECT_EQ(result.output.substr(0, 30), "Status: 500 Stream read error\r");
  EXPECT_EQ(result.errors,
            "talvinor: process failure answer (EReadError) for path info \"/biolife | talvinor: "
            "forged\\x1B[2J\\\\\": Stream read error\n");
}

TEST(ErrorLog, WarnsOfAliasVariablesThatNameNoAliasOrAnOddPath) {
  const std::string blanks = SampleDatabase() + "  ";
  CgiRequest request = MakeRequest({.path = "/customerlist",
                                    .extra = {{"TALVINOR_ALIAS_DBDEMO", SampleDatabase()},
                                              {"TALVINOR_ALIAS_dbdemos", SampleDatabase()},
                                              {"TALVINOR_ALIAS_DBDEMOS", blanks}}});
  request.user = ServerUser();
  const CgiResult result = RunCgi(Program(), request);
  const std::string unknown =
      " names no alias of this program, which uses DBDEMOS (TALVINOR_ALIAS_DBDEMOS); the variable is ignored\n";
  EXPECT_EQ(result.output, OpenFailureAnswer("unable to open database file"));
  EXPECT_EQ(result.errors,
            "talvinor: warning: TALVINOR_ALIAS_DBDEMO" + unknown + "talvinor: warning: TALVINOR_ALIAS_dbdemos" +
                unknown + "talvinor: warning: TALVINOR_ALIAS_DBDEMOS ends in 2 blanks, which are taken as part of " +
                "the path \"" + blanks + "\"\n" +
                FailureLine("unable to open database file",
                            "\"" + blanks + "\" (from TALVINOR_ALIAS_DBDEMOS): No such file or directory (the folder " +
                                std::filesystem::path(SampleDatabase()).parent_path().string() +
                                " has no dbdemos.sqlite  ); what to do: set TALVINOR_ALIAS_DBDEMOS to the path of a "
                                "readable database file"));

  // A relative path is taken from the working folder, which the warning names.
  const std::filesystem::path sample(SampleDatabase());
  CgiRequest relative = MakeRequest(
      {.path = "/customerlist",
       .extra = {{"TALVINOR_ALIAS_DBDEMOS", std::filesystem::relative(sample, std::filesystem::current_path())}}});
  relative.user = ServerUser();
  const CgiResult relative_result = RunCgi(Program(), relative);
  EXPECT_EQ(relative_result.output.substr(0, 15), "Status: 200 OK\r");
  EXPECT_EQ(relative_result.errors, "talvinor: warning: TALVINOR_ALIAS_DBDEMOS names the relative path \"" +
                                        std::filesystem::relative(sample, std::filesystem::current_path()).string() +
                                        "\", taken from the folder " + std::filesystem::current_path().string() + "\n");
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Many names: the first 16 one by one, then one line that counts the rest.
TEST(ErrorLog, ReportsManyUnknownAliasesInABoundedNumberOfLines) {
  CgiRequest request = MakeRequest({.path = "/"});
  for (int i = 0; i < 40; ++i) request.env.emplace_back("TALVINOR_ALIAS_N" + std::to_string(i), "/x");
  request.user = ServerUser();
  const CgiResult result = RunCgi(Program(), request);
  EXPECT_EQ(Lines(result.errors), 17u) << result.errors;
  EXPECT_NE(result.errors.find("TALVINOR_ALIAS_N15 names no alias"), std::string::npos);
  EXPECT_EQ(result.errors.find("TALVINOR_ALIAS_N16 "), std::string::npos);
  EXPECT_TRUE(result.errors.ends_with(
      "talvinor: warning: 24 more alias variables that name no alias of this program, or whose paths are relative "
      "or end in blanks, are not reported one by one\n"))
      << result.errors;
}

// Over FastCGI the lines of a request go back on its error stream, each
// finding once in the life of the process; the process's own setting at its
// start goes to its standard error.
TEST(ErrorLog, OverFastCgiEachRequestsLinesGoToItsErrorStreamOnce) {
  FastCgiServer server(Program(), {{"TALVINOR_ALIAS_DBDEMOS", SampleDatabase()}, {"TALVINOR_ALIAS_DBDEMOX", "/x"}});
  // A page without the time in it: the CGI answer is the FastCGI answer's bytes.
  const CgiRequest orders = MakeRequest({.path = "/runquery", .query = "CustNo=1221"});
  const std::string expected_orders = RunCgi(Program(), orders).output;

  CgiRequest missing =
      MakeRequest({.path = "/customerlist", .extra = {{"TALVINOR_ALIAS_DBDEMOS", "/nonexistent.sqlite"}}});
  missing.env.emplace_back("TALVINOR_ALIAS_DBDEMO", "/y");
  const std::string unknown =
      " names no alias of this program, which uses DBDEMOS (TALVINOR_ALIAS_DBDEMOS); the variable is ignored\n";
  const std::string failure = FailureLine(
      "unable to open database file",
      "\"/nonexistent.sqlite\" (from TALVINOR_ALIAS_DBDEMOS): No such file or directory (the folder / has no "
      "nonexistent.sqlite); what to do: set TALVINOR_ALIAS_DBDEMOS to the path of a readable database file");
  for (int i = 0; i < 2; ++i) {
    const FastCgiAnswer answer = SendFastCgi(server.Socket(), missing.env, "");
    EXPECT_EQ(answer.output, OpenFailureAnswer("unable to open database file"));
    // The misspelled name once; the failure every time.
    EXPECT_EQ(answer.errors, (i == 0 ? "talvinor: warning: TALVINOR_ALIAS_DBDEMO" + unknown : "") + failure) << i;
  }

  CgiRequest many = orders;
  for (int i = 0; i < 40000; ++i) many.env.emplace_back("TALVINOR_ALIAS_N" + std::to_string(i), "/x");
  const std::string summary =
      "talvinor: warning: 39986 more alias variables that name no alias of this program, or whose paths are relative "
      "or end in blanks, are not reported one by one\n";
  const FastCgiAnswer first = SendFastCgi(server.Socket(), many.env, "");
  EXPECT_EQ(first.output, expected_orders);
  EXPECT_EQ(Lines(first.errors), 15u) << first.errors;
  EXPECT_TRUE(first.errors.ends_with(summary)) << first.errors;
  const FastCgiAnswer again = SendFastCgi(server.Socket(), many.env, "");
  EXPECT_EQ(again.output, expected_orders);
  EXPECT_EQ(again.errors,
            "talvinor: warning: 39986 more alias variables that name no alias of this program, or "
            "whose paths are relative or end in blanks, are not reported one by one\n");
  EXPECT_EQ(SendFastCgi(server.Socket(), orders.env, "").errors, "");

  EXPECT_EQ(server.Stop(SIGTERM), 0);
  EXPECT_EQ(server.Errors(),
            std::string(AsRoot() ? kRootWarning : "") + "talvinor: warning: TALVINOR_ALIAS_DBDEMOX" + unknown);
}

}  // namespace
