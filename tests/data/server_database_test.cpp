#include "data/server_database.h"

#include <gtest/gtest.h>

namespace talvinor {
namespace {

TEST(ServerDatabase, OnlyTheTwoSchemesNameAServer) {
  EXPECT_TRUE(NamesServerDatabase("postgresql://u@/dbdemos?host=/run/postgresql"));
  EXPECT_TRUE(NamesServerDatabase("postgres://u@db.example:5433/dbdemos"));
  for (const char* path : {"/srv/db/dbdemos.sqlite", "postgresql:/x", "Postgresql://u@h/d", " postgres://u@h/d",
                           "postgresql", "file:postgres://x", ""}) {
    EXPECT_FALSE(NamesServerDatabase(path)) << path;
  }
  // A program built for files only reaches no server.
  EXPECT_EQ(ServerDatabaseReach("postgresql://u@/d"), std::nullopt);
}

TEST(ServerDatabase, PasswordsAreMasked) {
  const struct {
    const char* uri;
    const char* masked;
  } cases[] = {
      {"postgresql://talvinor:s3cr%40t@db1,db2:5433/dbdemos", "postgresql://talvinor:****@db1,db2:5433/dbdemos"},
      {"postgresql://talvinor@db/dbdemos", "postgresql://talvinor@db/dbdemos"},
      {"postgresql://talvinor:@db/dbdemos", "postgresql://talvinor:****@db/dbdemos"},
      {"postgres://a:b@c@h/d", "postgres://a:****@h/d"},
      {"postgresql:///dbdemos?user=t&password=x%26y&host=/run/pg",
       "postgresql:///dbdemos?user=t&password=****&host=/run/pg"},
      {"postgresql://u:p@h/d?password=q#password=z", "postgresql://u:****@h/d?password=****#password=z"},
      {"postgresql://u:p@h?password=q", "postgresql://u:****@h?password=****"},
      {"postgresql://h/d?passwords=x", "postgresql://h/d?passwords=x"},
      {"/srv/db/user:pass@dbdemos.sqlite", "/srv/db/user:pass@dbdemos.sqlite"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedUri(c.uri), c.masked) << c.uri;
}

}  // namespace
}  // namespace talvinor
