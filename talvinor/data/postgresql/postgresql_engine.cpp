// The PostgreSQL engine: installed as the program's engine of server
// databases before main runs, in every program linked with this library.
#include <libpq-fe.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "data/internal/server_engine.h"
#include "data/postgresql/server_catalogue.h"
#include "data/postgresql/server_cursors.h"
#include "data/postgresql/server_link.h"
#include "data/postgresql/server_uri.h"

namespace talvinor {
namespace {

// A process keeps the connections of this many URIs at most.
constexpr std::size_t kMostKept = 8;

TDeadline RequestDeadline() { return std::chrono::steady_clock::now() + std::chrono::seconds(StatementSeconds()); }

class TPostgreSqlEngine final : public TServerEngine {
 public:
  std::optional<TServerReach> Reach(std::string_view uri) const override {
    try {
      return Address(uri, {})->reach;
    } catch (const EDBEngineError&) {
      return std::nullopt;
    }
  }

  std::shared_ptr<TServerConnection> Connect(std::string_view uri, const TEngineContext& context) override;
  void KeepBetweenRequests() noexcept override { keeping_ = true; }
  void EndRequest() noexcept override;
  void CloseKept() noexcept override {
    kept_.clear();
    keeping_ = false;
  }

 private:
  struct TKept {
    std::string uri;
    std::shared_ptr<TServerState> state;
    bool in_request = false;
  };

  // What uri asks of libpq, read once per process: the first time is
  // before the process confines itself (Reach), when names still resolve.
  std::shared_ptr<const TServerAddress> Address(std::string_view uri, const TEngineContext& context) const {
    for (const auto& [known, address] : addresses_) {
      if (known == uri) return address;
    }
    auto address = std::make_shared<const TServerAddress>(ReadServerUri(uri, context));
    addresses_.emplace_back(std::string(uri), address);
    return address;
  }

  mutable std::vector<std::pair<std::string, std::shared_ptr<const TServerAddress>>> addresses_;
  bool keeping_ = false;
  std::vector<TKept> kept_;
};

// A connection that serves one request begins its snapshot and reads the
// catalogue in one round trip. A kept one begins it with the request's
// first statement (TServerSession): a request on a kept connection makes
// no round trip of its own but that statement's.
std::shared_ptr<TServerConnection> TPostgreSqlEngine::Connect(std::string_view uri, const TEngineContext& context) {
  const std::shared_ptr<const TServerAddress> address = Address(uri, context);
  TDeadline deadline = RequestDeadline();
  if (!keeping_) {
    auto state = std::make_shared<TServerState>();
    OpenServerState(*state, *address, false, deadline, context);
    return std::make_shared<TServerSession>(std::move(state), address, deadline);
  }
  const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const TKept& kept) { return kept.uri == uri; });
  if (found != kept_.end()) {
    if (!found->in_request) {
      if (found->state->link->Broken()) {
        kept_.erase(found);
        return Connect(uri, context);
      }
      found->in_request = true;
      found->state->begin_pending = true;
    }
    return std::make_shared<TServerSession>(found->state, address, deadline);
  }
  if (kept_.size() >= kMostKept) {
    const auto oldest = std::find_if(kept_.begin(), kept_.end(), [](const TKept& kept) { return !kept.in_request; });
    if (oldest != kept_.end()) kept_.erase(oldest);
  }
  auto state = std::make_shared<TServerState>();
  OpenServerState(*state, *address, true, deadline, context);
  kept_.push_back({std::string(uri), state, true});
  return std::make_shared<TServerSession>(std::move(state), address, deadline);
}

// Each snapshot ends with its request (COMMIT sent, its answer taken by
// the next request's first statement); a connection that cannot end it, or
// that something still holds, goes.
void TPostgreSqlEngine::EndRequest() noexcept {
  for (auto kept = kept_.begin(); kept != kept_.end();) {
    bool keep = true;
    if (kept->in_request) {
      kept->in_request = false;
      TServerState& state = *kept->state;
      keep = kept->state.use_count() == 1 && state.link.use_count() == 1 && !state.link->Broken();
      if (keep && !state.begin_pending) keep = state.link->SendCommit();
      state.begin_pending = false;
    }
    kept = keep ? kept + 1 : kept_.erase(kept);
  }
}

TPostgreSqlEngine engine;

// Installed before main, so before the program's first request.
[[maybe_unused]] const bool installed = [] {
  InstallServerEngine(engine);
  return true;
}();

}  // namespace
}  // namespace talvinor
