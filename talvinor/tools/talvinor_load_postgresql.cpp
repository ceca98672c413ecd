// talvinor-load-postgresql: copies a Talvinor SQLite database into an empty
// PostgreSQL database, in one transaction. Exits 0 when it is loaded, 1 when
// it could not be (one line on standard error says why and what to do), 2 on
// a usage error.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "postgresql_load.h"
#include "project_version.h"

namespace {

using namespace talvinor;

// --help and --version return kLoaded too, as the status for success, although they load nothing.
constexpr int kLoaded = 0;
constexpr int kRefused = 1;
constexpr int kUsageError = 2;

constexpr std::string_view kUsage =
    "Usage: talvinor-load-postgresql [--reader ROLE] SQLITE_FILE POSTGRESQL_URI\n"
    "Copies every table of the SQLite database SQLITE_FILE (read only) into the\n"
    "existing, empty PostgreSQL database that POSTGRESQL_URI names, with column\n"
    "types that make the pages of talvinor-postgresql the same as from the file:\n"
    "the primary keys, the indexes and the rows in rowid order, in one\n"
    "transaction. The URI names the role to load as (postgresql://ROLE@HOST/DB).\n"
    "\n"
    "  --reader ROLE  also make ROLE (or take it, when it exists) a role that may\n"
    "                 only read the loaded tables, read only by default: the one\n"
    "                 the programs' aliases should name\n"
    "  --help         print this text and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit status: 0 loaded, 1 not loaded (nothing was), 2 a usage error.\n";

void Write(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

int UsageError(const std::string& what) {
  // Takes the first line of kUsage with its line break, so the synopsis shown with an error stays
  // the one that --help prints.
  Write(stderr, "talvinor-load-postgresql: " + what + "\n" + std::string(kUsage.substr(0, kUsage.find('\n') + 1)) +
                    "Try 'talvinor-load-postgresql --help'.\n");
  return kUsageError;
}

// Reads the whole command line before it calls LoadIntoPostgresql, so a usage error is reported
// before either database is touched.
int Run(int argc, char** argv) {
  TLoadRequest request;
  std::vector<std::string> operands;
  // Set by "--", after which every argument is an operand. With "-- -old.db URI" the file is
  // -old.db, which would otherwise be refused as an unknown option.
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!options_end && arg == "--help") {
      Write(stdout, kUsage);
      return kLoaded;
    }
    if (!options_end && arg == "--version") {
      Write(stdout, "talvinor-load-postgresql " + std::string(kProjectVersion) + "\n");
      return kLoaded;
    }
    if (!options_end && arg == "--reader") {
      if (i + 1 == argc) return UsageError("--reader needs a role");
      // Takes the next argument as the role even when it looks like an option; a repeated --reader
      // replaces the earlier one.
      request.reader = argv[++i];
    } else if (!options_end && arg.starts_with("--reader=")) {
      request.reader = std::string(arg.substr(std::string_view("--reader=").size()));
    } else if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg.starts_with("-") && arg != "-") {
      // A lone "-" is let through and counted as an operand.
      return UsageError("unknown option '" + std::string(arg) + "'");
    } else {
      operands.emplace_back(arg);
    }
  }
  // Covers both "--reader=" and an empty separate argument. Without the option, reader stays
  // unset, which asks for no role at all.
  if (request.reader && request.reader->empty()) return UsageError("--reader needs a role");
  if (operands.size() != 2) return UsageError("give an SQLite file and a PostgreSQL URI");
  // The order is fixed: the source file comes first, then the URI of the target.
  request.sqlite_path = operands[0];
  request.uri = operands[1];

  // A load that fails throws, so the summary line is printed only for a load that was done.
  const TLoadSummary summary = LoadIntoPostgresql(request);
  std::printf("talvinor-load-postgresql: loaded %zu tables, %zu rows and %zu indexes\n", summary.tables, summary.rows,
              summary.indexes);
  return kLoaded;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    // ELoadRefused arrives here as a std::exception, and its one-line text is printed after the
    // tool's name.
    Write(stderr, std::string("talvinor-load-postgresql: ") + failure.what() + "\n");
    return kRefused;
  }
}
