#pragma once
// What the PostgreSQL tests share: the URIs of the cluster the tests started
// (the postgresql fixture writes them into the build tree), and serving a
// page in process with the alias naming either engine's copy of the sample.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace postgresql_test {

// The contents of the fixture's file name (uri, tcp_uri, admin_uri),
// without its line break; "" when there is none.
inline std::string FixtureFile(const std::string& name) {
  std::ifstream in(std::string(TEST_BINARY_DIR) + "/postgresql/" + name);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The reader's URI of the loaded sample, over the Unix socket.
inline std::string SampleUri() { return FixtureFile("uri"); }

}  // namespace postgresql_test
