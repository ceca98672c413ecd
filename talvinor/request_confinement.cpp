#include "request_confinement.h"

#include <string_view>

#include "c_library_files.h"
#include "data/alias.h"
#include "process_confinement.h"

namespace talvinor {
namespace {

// The alias that every dataset of the module names.
constexpr std::string_view kDatabaseAlias = "DBDEMOS";

// The files the engine looks for beside a database: a hot journal to read
// back, a WAL and its index. They are readable only if they exist when the
// process is confined; one that appears later cannot be opened, and the page
// then fails as a database in use would.
constexpr std::string_view kEngineCompanions[] = {"-journal", "-wal", "-shm"};

}  // namespace

void ConfineToRequest() {
  confinement::TAllowance allowance;
  allowance.Readable = confinement::TimeZoneFiles();
  for (std::string& path : confinement::LocaleFiles()) allowance.Readable.push_back(std::move(path));
  if (const std::optional<std::string> database = ResolveAlias(kDatabaseAlias)) {
    allowance.Readable.push_back(*database);
    for (std::string_view companion : kEngineCompanions)
      allowance.Readable.push_back(*database + std::string(companion));
  }
  confinement::Confine(allowance);
}

}  // namespace talvinor
