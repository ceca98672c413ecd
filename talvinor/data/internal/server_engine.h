#pragma once
// The engine of the databases that a server keeps, for a program built with
// one: installed once by the program's entry before its first request.
#include <optional>
#include <string_view>

#include "data/server_database.h"

namespace talvinor {

class TServerEngine {
 public:
  TServerEngine() = default;
  TServerEngine(const TServerEngine&) = delete;
  TServerEngine& operator=(const TServerEngine&) = delete;
  virtual ~TServerEngine() = default;

  // What ServerDatabaseReach gives for uri.
  virtual std::optional<TServerReach> Reach(std::string_view uri) const = 0;
};

// The engine installed, null in a program built for database files only.
TServerEngine* InstalledServerEngine() noexcept;
// Installs engine, which must live as long as the process.
void InstallServerEngine(TServerEngine& engine) noexcept;

}  // namespace talvinor
