// What the operator is told of a server alias in the program that reads
// server databases: this test program installs an engine for them, as the
// PostgreSQL-enabled program's entry does, so it runs apart from the other
// module tests (the installation lasts as long as the process).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/database_diagnosis.h"
#include "data/internal/server_engine.h"
#include "database_failure_detail.h"
#include "setting_warnings.h"
#include "support/memory_channels.h"

namespace talvinor {
namespace {

// An engine that makes sense of no URI: only its presence is asked here.
class TNoReachEngine final : public TServerEngine {
 public:
  std::optional<TServerReach> Reach(std::string_view) const override { return std::nullopt; }
};

void InstallEngine() {
  static TNoReachEngine engine;
  InstallServerEngine(engine);
}

constexpr std::string_view kAliases[] = {"DBDEMOS"};

TEST(ServerEngineInstalled, AUriIsNeitherRelativeNorUnreadableAndShowsNoPassword) {
  InstallEngine();
  ASSERT_TRUE(ReadsServerDatabases());
  TSettingWarnings warnings("t", kAliases);
  const std::vector<std::string> texts = {"TALVINOR_ALIAS_DBDEMOS=postgresql://talvinor:s3cret@db1/dbdemos",
                                          "TALVINOR_ALIAS_DBDEMOS=postgres://u:s3cret@/d  "};
  std::vector<const char*> entries;
  for (const std::string& text : texts) entries.push_back(text.c_str());
  entries.push_back(nullptr);
  TBytesOutput log;
  warnings.Check(entries.data(), log);
  std::string lines = log.Bytes();
  if (lines.starts_with("t: warning: running as root;")) lines.erase(0, lines.find('\n') + 1);
  EXPECT_EQ(lines,
            "t: warning: TALVINOR_ALIAS_DBDEMOS ends in 2 blanks, which are taken as part of the URI "
            "\"postgres://u:****@/d  \"\n");
}

TEST(ServerEngineInstalled, TheFailureLineSaysWhatToCheckOfTheServer) {
  InstallEngine();
  ::setenv("TALVINOR_ALIAS_DBDEMOS", "postgresql://talvinor:s3cret@db1,db2/dbdemos?target_session_attrs=read-only", 1);
  const TDatabaseDiagnosis diagnosis = DiagnoseDatabase("DBDEMOS");
  ::unsetenv("TALVINOR_ALIAS_DBDEMOS");
  EXPECT_TRUE(diagnosis.Server);
  EXPECT_TRUE(diagnosis.ServerEngine);
  EXPECT_EQ(DescribeDatabaseFailure(diagnosis, {"/srv/db"}),
            "database DBDEMOS is \"postgresql://talvinor:****@db1,db2/dbdemos?target_session_attrs=read-only\" (from "
            "TALVINOR_ALIAS_DBDEMOS), a database on a server; what to do: check that the server is running and "
            "reachable at the hosts the URI names, and that the URI's user may connect to the database and read its "
            "tables (the message above says what failed)");
}

}  // namespace
}  // namespace talvinor
