#pragma once
// The database session: the name the datasets work under and the
// connections they share.
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/internal/connection.h"

namespace talvinor {

class TDataSet;

struct TSessionSettings {
  // True: the session names itself "<component name>_<n>", n unique in the process.
  bool AutoSessionName = false;
  std::string SessionName = {};
};

// Owns the connections of its datasets: one per alias, shared by every
// dataset open on it, kept from the first open until the session ends.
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

  // The connection for alias database_name, opened on first use. Throws
  // EDBEngineError with context when the alias is unknown, the file cannot be
  // opened or the engine does not start.
  std::shared_ptr<TConnection> Connection(std::string_view database_name, const TEngineContext& context);

 private:
  friend class TDataSet;
  void Forget(TDataSet& dataset) noexcept;
  void Start(const TEngineContext& context);

  struct OpenAlias {
    std::string name;
    std::shared_ptr<TConnection> connection;
  };

  std::string name_;
  std::string session_name_;
  bool active_ = false;
  std::vector<TDataSet*> datasets_;
  std::vector<OpenAlias> aliases_;
};

}  // namespace talvinor
