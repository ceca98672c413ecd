#pragma once
// Where a session's connections come from: a new one for each session, or
// one kept between requests.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/internal/connection.h"
#include "data/internal/engine_error.h"
#include "data/internal/file_status.h"
#include "data/internal/statement.h"

namespace talvinor {

class TKeptState;
class TServerConnection;

// A connection as the datasets of a session use it.
struct TSessionConnection {
  std::shared_ptr<TConnection> connection;
  // What is kept with a connection kept between requests, null for one that
  // serves one request; lives as long as connection does.
  TKeptState* kept = nullptr;
  // For an alias that names a database on a server (server_engine.h), in
  // place of connection.
  std::shared_ptr<TServerConnection> server;

  // Prepares sql on the connection; a kept connection's statements come
  // from its pool and go back to it.
  TStatement Prepare(std::string_view sql, TEngineContext context) const;
};

// Gives sessions their connections. known: what a look at the path just now
// found, when the caller took one (ResolveAlias), taken in place of a look
// of its own.
class TConnectionSource {
 public:
  TConnectionSource() = default;
  TConnectionSource(const TConnectionSource&) = delete;
  TConnectionSource& operator=(const TConnectionSource&) = delete;
  virtual ~TConnectionSource() = default;

  // The connection to the database file at path for the request being
  // served. Throws what TConnection's constructor throws.
  virtual TSessionConnection Connect(const std::string& path, const TEngineContext& context,
                                     const std::optional<TFileStatus>& known) = 0;
};

// The source of a process that serves one request: a new connection for
// every session, which closes when the session lets it go; nothing is kept.
TConnectionSource& NewConnections() noexcept;

// The source that sessions take when they are made: NewConnections, until
// the program installs another (KeepConnectionsBetweenRequests).
TConnectionSource& ProgramConnectionSource() noexcept;
// Installs source as the program's; it must outlive every session made
// while it is installed.
void InstallConnectionSource(TConnectionSource& source) noexcept;

}  // namespace talvinor
