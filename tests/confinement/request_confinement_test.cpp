// Talvinor confined as installed: a handler's attempt to create a file, run
// a program or read a file it was not given is refused by the kernel, and
// the request still gets its well-formed failure answer with exit code 0.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "file_access_rules.h"
#include "support/run_cgi.h"
#include "support/stream_listener.h"
#include "support/temp_folder.h"
#include "under_sanitizers.h"

namespace {

using testing_support::CgiRequest;
using testing_support::CgiResult;
using testing_support::RunCgi;
using testing_support::StagedProgram;

class RequestConfinement : public testing::Test {
 protected:
  void SetUp() override { std::ofstream(outside_) << "not the process's to read"; }

  // The query goes into QUERY_STRING as it stands, without escaping, so a path put in it must not
  // hold characters such as & or %. The database can be replaced by a test that works on a copy.
  static CgiRequest Request(const std::string& path_info, const std::string& query,
                            const std::string& database = Database()) {
    CgiRequest request;
    request.env = {{"GATEWAY_INTERFACE", "CGI/1.1"},     {"SERVER_PROTOCOL", "HTTP/1.1"}, {"REQUEST_METHOD", "GET"},
                   {"SCRIPT_NAME", "/cgi-bin/talvinor"}, {"PATH_INFO", path_info},        {"QUERY_STRING", query},
                   {"TALVINOR_ALIAS_DBDEMOS", database}};
    return request;
  }
  static CgiResult Probe(const std::string& path_info, const std::string& query) {
    return RunCgi(PROBE_PROGRAM, Request(path_info, query));
  }

  static std::string Database() {
    const std::string program = StagedProgram("talvinor");
    // Cuts the program's path at the last "/lib/cgi-bin/" to get the prefix:
    // "/stage/usr/lib/cgi-bin/talvinor" would give "/stage/usr/share/talvinor/dbdemos.sqlite".
    // Without that part in the path, rfind finds nothing and the name is appended to the whole
    // program path.
    return program.substr(0, program.rfind("/lib/cgi-bin/")) + "/share/talvinor/dbdemos.sqlite";
  }

  const testing_support::TempFolder temp_{"confinement"};
  const std::string folder_ = temp_.path();
  const std::string outside_ = folder_ + "/outside.txt";
};

TEST_F(RequestConfinement, RefusedAttemptsGetTheFailureAnswer) {
  struct Case {
    std::string path_info;
    std::string query;
    std::string reason;  // the failure message the answer must carry
  };
  const std::string created = folder_ + "/created";
  // "Operation not permitted" is the text of EPERM, the filter's refusal. It is the reason that
  // the probe's handler puts in its exception, so finding it shows that the handler ran and was
  // stopped at the call.
  const Case cases[] = {
      {"/probe/create", "path=" + created, "Cannot create " + created + ": Operation not permitted"},
      {"/probe/run", "", "Cannot run /bin/sh: Operation not permitted"},
  };
  for (const Case& c : cases) {
    const CgiResult result = Probe(c.path_info, c.query);
    EXPECT_EQ(result.exit_code, 0) << c.path_info;
    EXPECT_TRUE(result.output.starts_with("Status: 500 ")) << c.path_info << "\n" << result.output;
    EXPECT_NE(result.output.find(c.reason), std::string::npos) << c.path_info << "\n" << result.output;
    // A shell that did start would print "ran" to the same output the answer goes to.
    EXPECT_EQ(result.output.find("ran"), std::string::npos) << c.path_info;
  }
  struct stat info {};
  // The answer is the program's own account; looking for the file checks the outcome from outside.
  EXPECT_NE(::stat(created.c_str(), &info), 0) << "the file was created";
}

TEST_F(RequestConfinement, ReadsOnlyWhatTheRequestNeeds) {
  struct Case {
    std::string path;
    std::string locale;  // LC_ALL for the request, none when empty
    bool readable;
  };
  // The locale data is readable only to a process whose environment names a
  // locale that has data; the time zone data always is.
  const Case cases[] = {
      {Database(), "", true},         {"/usr/share/zoneinfo/UTC", "", true},
      {"/etc/localtime", "", true},   {"/usr/lib/locale", "de_DE.UTF-8", true},
      {"/usr/lib/locale", "", false}, {"/usr/lib/locale", "C", false},
      {outside_, "", false},          {outside_, "de_DE.UTF-8", false},
      {"/etc/passwd", "", false},
  };
  // The sanitizer runtimes keep the whole file system readable.
  const bool has_file_rules = confinement::FileAccessAbi() > 0 && !confinement::kUnderSanitizers;
  for (const Case& c : cases) {
    CgiRequest request = Request("/probe/read", "path=" + c.path);
    // LC_ALL is added only for a case that names a locale, so that "none" means a missing variable
    // and not an empty one.
    if (!c.locale.empty()) request.env.emplace_back("LC_ALL", c.locale);
    const CgiResult result = RunCgi(PROBE_PROGRAM, request);
    EXPECT_EQ(result.exit_code, 0) << c.path << " " << c.locale;
    // Without file rules the filter still lets read-only opens through, so even the cases marked
    // unreadable must answer "done" there. The blank line before "done" shows that it is the whole
    // body.
    if (c.readable || !has_file_rules) {
      EXPECT_TRUE(result.output.ends_with("\r\n\r\ndone")) << c.path << " " << c.locale << "\n" << result.output;
    } else {
      // "Permission denied" is the text of EACCES, which comes from the file rules; a refusal by
      // the filter would read "Operation not permitted" and fail here.
      EXPECT_NE(result.output.find("Cannot read " + c.path + ": Permission denied"), std::string::npos)
          << c.path << " " << c.locale << "\n"
          << result.output;
    }
  }
}

// An alias naming a server's database lets the process connect to the ports
// the engine gives for it (the probe's stand-in engine: the URI's port) and
// to socket files, and read the files its connection reads; nothing else.
TEST_F(RequestConfinement, ConnectsOnlyToTheServerTheAliasNames) {
  const testing_support::TStreamListener allowed;
  const testing_support::TStreamListener other;
  const std::string socket_path = folder_ + "/.s.server";
  const testing_support::TempFolder elsewhere("confinement-elsewhere");
  const std::string other_socket_path = elsewhere.path() + "/.s.server";
  const testing_support::TStreamListener local(socket_path);
  const testing_support::TStreamListener other_local(other_socket_path);
  ASSERT_TRUE(allowed.Port() != 0 && other.Port() != 0 && local.Port() != 0 && other_local.Port() != 0);
  const std::string certificate = folder_ + "/root.crt";
  std::ofstream(certificate) << "a certificate";
  const std::string server = "postgresql://probe@/dbdemos?host=" + folder_ +
                             "&hostaddr=127.0.0.1&port=" + std::to_string(allowed.Port()) +
                             "&sslrootcert=" + certificate;
  const std::string allowed_port = "port=" + std::to_string(allowed.Port());
  const std::string other_port = "port=" + std::to_string(other.Port());
  const bool network_rules = confinement::FileAccessAbi() >= 4;
  const bool file_rules = confinement::FileAccessAbi() > 0 && !confinement::kUnderSanitizers;
  struct Case {
    std::string database;
    std::string path_info;
    std::string query;
    std::string refusal;  // the failure message, empty when it is done
  };
  const Case cases[] = {
      {server, "/probe/connect", allowed_port, ""},
      {server, "/probe/connect", "socket=" + socket_path, ""},
      {server, "/probe/connect", "socket=" + other_socket_path,
       confinement::GovernsSocketFiles() ? "Cannot connect to " + other_socket_path + ": Permission denied" : ""},
      {server, "/probe/connect", other_port,
       network_rules
           ? "Cannot connect to " + other_port.substr(0, 4) + " " + other_port.substr(5) + ": Permission denied"
           : ""},
      {server, "/probe/datagram", "", "Cannot make a datagram socket: Operation not permitted"},
      {server, "/probe/read", "path=" + certificate, ""},
      {server, "/probe/read", "path=" + outside_, file_rules ? "Cannot read " + outside_ + ": Permission denied" : ""},
      {server, "/probe/create", "path=" + folder_ + "/created",
       "Cannot create " + folder_ + "/created: Operation not permitted"},
      {Database(), "/probe/connect", allowed_port, "Cannot make a socket: Operation not permitted"},
      {Database(), "/probe/connect", "socket=" + socket_path, "Cannot make a socket: Operation not permitted"},
  };
  for (const Case& c : cases) {
    const CgiResult result = RunCgi(PROBE_PROGRAM, Request(c.path_info, c.query, c.database));
    const std::string what = c.database.substr(0, 10) + " " + c.path_info + "?" + c.query;
    EXPECT_EQ(result.exit_code, 0) << what;
    if (c.refusal.empty()) {
      EXPECT_TRUE(result.output.ends_with("\r\n\r\ndone")) << what << "\n" << result.output;
    } else {
      EXPECT_TRUE(result.output.starts_with("Status: 500 ")) << what << "\n" << result.output;
      EXPECT_NE(result.output.find(c.refusal), std::string::npos) << what << "\n" << result.output;
    }
  }
}

// What a process serving many requests is allowed comes from every alias of
// its environment: a file's folder, a server's ports (each once, sorted) and
// files; a URI has no folder, and one the engine makes no sense of adds
// nothing.
TEST_F(RequestConfinement, AllowsTheDatabasesOfEveryAlias) {
  CgiRequest request = Request("/probe/reach", "", "postgresql://probe@/dbdemos?host=/run/a&port=7002&port=7001");
  request.env.emplace_back("TALVINOR_ALIAS_ORDERS", folder_ + "/orders.sqlite");
  request.env.emplace_back("TALVINOR_ALIAS_REPLICA", "postgres://probe@/dbdemos?port=7001&sslrootcert=/etc/root.crt");
  request.env.emplace_back("TALVINOR_ALIAS_NOPORT", "postgresql://probe@/dbdemos");
  request.env.emplace_back("TALVINOR_ALIAS_EMPTY", "");
  const CgiResult result = RunCgi(PROBE_PROGRAM, request);
  const std::string expected =
      "folders: " + folder_ + "\nports: 7001 7002\nsockets: /run/a /run/a\nfiles: /etc/root.crt\n";
  EXPECT_TRUE(result.output.ends_with("\r\n\r\n" + expected)) << result.output;

  // The program's own alias comes first, and again as a variable of the environment.
  CgiRequest files_only = Request("/probe/reach", "", Database());
  const std::string share = Database().substr(0, Database().rfind('/'));
  const CgiResult files_result = RunCgi(PROBE_PROGRAM, files_only);
  EXPECT_TRUE(files_result.output.ends_with("\r\n\r\nfolders: " + share + " " + share + "\nports:\n"))
      << files_result.output;
}

// A copy of the database renamed over it after the process is confined,
// before the engine opens it, is read like the file it replaced.
TEST_F(RequestConfinement, ReadsADatabaseReplacedAfterConfinement) {
  const std::string database = folder_ + "/dbdemos.sqlite";
  const std::string replacement = folder_ + "/replacement.sqlite";
  for (const std::string& copy : {database, replacement}) {
    std::ifstream source(Database(), std::ios::binary);
    std::ofstream(copy, std::ios::binary) << source.rdbuf();
  }
  const char* const pages[][2] = {{"/customerlist", ""}, {"/runquery", "CustNo=1221"}};
  for (const auto& page : pages) {
    const CgiResult expected = RunCgi(StagedProgram("talvinor"), Request(page[0], page[1], database));
    ASSERT_TRUE(expected.output.starts_with("Status: 200 ")) << page[0] << "\n" << expected.output;
    CgiRequest request = Request(page[0], page[1], database);
    request.env.emplace_back("TALVINOR_PROBE_REPLACE_WITH", replacement);
    EXPECT_EQ(RunCgi(PROBE_PROGRAM, request).output, expected.output) << page[0];
    struct stat info {};
    EXPECT_NE(::stat(replacement.c_str(), &info), 0) << page[0] << ": the copy was not renamed over the database";
    std::ifstream source(database, std::ios::binary);
    std::ofstream(replacement, std::ios::binary) << source.rdbuf();
  }
}

// Valgrind runs inside the confinement too, so callgrind can measure the
// programs as installed: each answer under it is the answer without it.
TEST_F(RequestConfinement, ValgrindRunsTheConfinedPrograms) {
  const std::string valgrind = "/usr/bin/valgrind";
  if (::access(valgrind.c_str(), X_OK) != 0) GTEST_SKIP() << "valgrind is not installed";
  if (confinement::kUnderSanitizers) GTEST_SKIP() << "valgrind cannot run a sanitizer build";
  struct Case {
    std::string program;
    std::string path_info;
  };
  const Case cases[] = {{"talvinor", "/customerlist"}, {"talvinor", "/getimage"}, {"pindrel", "/any"}};
  for (const Case& c : cases) {
    const std::string profile = folder_ + "/callgrind.out";
    const std::string wrapper = folder_ + "/under-valgrind";
    // RunCgi is given one program path, so the valgrind options go into a small script. With exec,
    // valgrind takes the place of the shell, and its exit status and output are what RunCgi gets.
    std::ofstream(wrapper) << "#!/bin/sh\nexec " << valgrind << " -q --tool=callgrind --callgrind-out-file=" << profile
                           << " " << StagedProgram(c.program) << "\n";
    // A file made by ofstream has no execute permission until it is given here.
    ASSERT_EQ(::chmod(wrapper.c_str(), 0700), 0);
    CgiRequest request;
    request.env = {
        {"GATEWAY_INTERFACE", "CGI/1.1"},         {"SERVER_PROTOCOL", "HTTP/1.1"}, {"REQUEST_METHOD", "GET"},
        {"SCRIPT_NAME", "/cgi-bin/" + c.program}, {"PATH_INFO", c.path_info},      {"QUERY_STRING", "id=90030"},
        {"TALVINOR_ALIAS_DBDEMOS", Database()}};
    const CgiResult plain = RunCgi(StagedProgram(c.program), request);
    const CgiResult profiled = RunCgi(wrapper, request);
    EXPECT_EQ(profiled.exit_code, 0) << c.program << c.path_info;
    // A CGI answer may leave out the Status line, which then means 200, so one that begins with
    // Content-Type passes too. This check keeps two equal failures from counting as success.
    EXPECT_TRUE(plain.output.starts_with("Status: 200 ") || plain.output.starts_with("Content-Type:"))
        << c.program << c.path_info << "\n"
        << plain.output.substr(0, 200);
    EXPECT_EQ(profiled.output, plain.output) << c.program << c.path_info;
    struct stat info {};
    // Equal answers alone would not show that anything was measured; a profile with content does.
    EXPECT_TRUE(::stat(profile.c_str(), &info) == 0 && info.st_size > 0) << c.program << ": no profile written";
    ::unlink(profile.c_str());
    ::unlink(wrapper.c_str());
  }
}

}  // namespace
