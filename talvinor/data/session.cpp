#include "data/session.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

#include "base/exceptions.h"
#include "base/letter_case.h"
#include "data/alias.h"
#include "data/dataset.h"
#include "data/internal/connection_source.h"
#include "data/internal/engine_memory.h"
#include "data/internal/server_engine.h"
#include "data/server_database.h"

namespace talvinor {
namespace {

int NextSessionNumber() {
  static int last = 0;
  return ++last;
}

}  // namespace

struct TSession::TOpenAlias {
  std::string name;
  TSessionConnection connection;
};

TSession::TSession(std::string name, TSessionSettings settings)
    : name_(std::move(name)), session_name_(std::move(settings.SessionName)), source_(&ProgramConnectionSource()) {
  if (settings.AutoSessionName) session_name_ = name_ + "_" + std::to_string(NextSessionNumber());
}

TSession::~TSession() {
  for (TDataSet* dataset : datasets_) {
    dataset->Close();
    dataset->session_ = nullptr;
  }
}

void TSession::Bind(TDataSet& dataset) {
  if (dataset.session_ == this) return;
  if (dataset.session_ != nullptr) {
    dataset.Close();
    dataset.session_->Forget(dataset);
  }
  datasets_.push_back(&dataset);
  dataset.session_ = this;
  dataset.session_name_ = session_name_;
}

void TSession::Bind(std::initializer_list<TDataSet*> datasets) {
  for (TDataSet* dataset : datasets) Bind(*dataset);
}

void TSession::Forget(TDataSet& dataset) noexcept {
  datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), &dataset), datasets_.end());
}

void TSession::Start(const TEngineContext& context) {
  if (active_) return;
  // The engine's own settings (no statistics, no page cache made in bulk)
  // are fixed where it is built; the allocator is handed over here, before
  // its first start.
  UseEngineMemory();
  const int rc = sqlite3_initialize();
  if (rc != SQLITE_OK) {
    char text[80];
    std::snprintf(text, sizeof text, "The database engine could not be started (error %04X)",
                  static_cast<unsigned>(rc) & 0xFFFFu);
    ThrowEngineError(text, context);
  }
  active_ = true;
}

std::shared_ptr<TConnection> TSession::Connection(std::string_view database_name, const TEngineContext& context) {
  return Use(database_name, context).connection;
}

const TSessionConnection& TSession::Use(std::string_view database_name, const TEngineContext& context) {
  Start(context);
  for (const TOpenAlias& open : aliases_) {
    if (SameText(open.name, database_name)) return open.connection;
  }
  // The look that finding the sample database took at its file spares the
  // connection's checks a look of their own.
  std::optional<TFileStatus> looked;
  const std::optional<std::string> path = ResolveAlias(database_name, &looked);
  if (!path) ThrowEngineError("Unknown database alias", context);
  if (NamesServerDatabase(*path)) {
    TServerEngine* engine = InstalledServerEngine();
    if (engine == nullptr) RefuseServerDatabase(context);
    TSessionConnection connection;
    connection.server = engine->Connect(*path, context);
    aliases_.push_back({std::string(database_name), std::move(connection)});
    return aliases_.back().connection;
  }
  // The program's source: a new connection, or in a process that serves
  // many requests a kept one.
  aliases_.push_back({std::string(database_name), source_->Connect(*path, context, looked)});
  return aliases_.back().connection;
}

}  // namespace talvinor
