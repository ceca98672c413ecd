#pragma once
// The database session: the name the datasets work under and the
// connections they share.
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace talvinor {

class TConnection;
class TConnectionSource;
class TDataSet;
struct TSessionConnection;

struct TSessionSettings {
  // True: the session names itself "<component name>_<n>", n unique in the process.
  bool AutoSessionName = false;
  std::string SessionName = {};
};

// Owns the connections of its datasets: one per alias, shared by every
// dataset open on it, kept from the first open until the session ends. They
// come from the program's connection source as it is when the session is
// made (a new connection each, or, in a process that keeps its connections
// between requests, a kept one: process_connections.h).
// Datasets are bound to it, not owned; when the session ends, every bound
// dataset still open is closed and unbound.
class TSession {
 public:
  explicit TSession(std::string name, TSessionSettings settings = {});
  TSession(const TSession&) = delete;
  TSession& operator=(const TSession&) = delete;
  ~TSession();

  const std::string& Name() const noexcept { return name_; }
  const std::string& SessionName() const noexcept { return session_name_; }
  // True from the first open of one of its datasets on.
  bool Active() const noexcept { return active_; }

  // Binds datasets to this session; their stored SessionName is replaced by
  // this session's name. A dataset bound elsewhere moves here (closed first).
  void Bind(TDataSet& dataset);
  void Bind(std::initializer_list<TDataSet*> datasets);

  // The connection for alias database_name (data/internal/connection.h,
  // for tests and tools that look below the datasets), opened on first use.
  // Throws EDBEngineError with context (the lines engine failures end with)
  // when the alias is unknown, the file cannot be opened or the engine does
  // not start.
  std::shared_ptr<TConnection> Connection(std::string_view database_name, const std::vector<std::string>& context);

 private:
  friend class TDataSet;
  friend class TDataSetReader;
  void Forget(TDataSet& dataset) noexcept;
  void Start(const std::vector<std::string>& context);
  // The connection as the datasets use it; the reference lives until the
  // session opens another alias (readers keep a copy).
  const TSessionConnection& Use(std::string_view database_name, const std::vector<std::string>& context);

  struct TOpenAlias;

  std::string name_;
  std::string session_name_;
  bool active_ = false;
  TConnectionSource* source_;
  std::vector<TDataSet*> datasets_;
  std::vector<TOpenAlias> aliases_;  // complete in session.cpp
};

}  // namespace talvinor
