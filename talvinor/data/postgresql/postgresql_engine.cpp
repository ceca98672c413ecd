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

// Every request reads one snapshot, and only reads.
constexpr std::string_view kBegin = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

// A process keeps the connections of this many URIs at most.
constexpr std::size_t kMostKept = 8;

std::string_view Text(const TServerResult& result) {
  if (PQntuples(result.get()) < 1) return {};
  return {PQgetvalue(result.get(), 0, 0), static_cast<std::size_t>(PQgetlength(result.get(), 0, 0))};
}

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
  struct TKeptLink {
    std::string uri;
    std::shared_ptr<TServerLink> link;
    std::shared_ptr<const TServerCatalogue> catalogue;
    std::string mark;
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
  TServerSnapshot OpenNew(const TServerAddress& address, const TEngineContext& context, TKeptLink* keep);
  std::optional<TServerSnapshot> Reuse(TKeptLink& kept, const TEngineContext& context);

  mutable std::vector<std::pair<std::string, std::shared_ptr<const TServerAddress>>> addresses_;
  bool keeping_ = false;
  std::vector<TKeptLink> kept_;
};

// A new connection: one round trip begins its snapshot and reads the
// catalogue (and, to keep it, the mark) in it.
TServerSnapshot TPostgreSqlEngine::OpenNew(const TServerAddress& address, const TEngineContext& context,
                                           TKeptLink* keep) {
  auto link = std::make_shared<TServerLink>(address, context);
  const TDeadline deadline = RequestDeadline();
  std::string script(kBegin);
  if (keep != nullptr) script += ";" + std::string(MarkStatement());
  script += ";" + std::string(CatalogueScript());
  const std::vector<TServerResult> results = link->RunScript(script, deadline, context);
  const std::size_t first = keep != nullptr ? 2 : 1;
  if (results.size() != first + 2) ThrowEngineError("The database server gave no catalogue", context);
  auto catalogue = std::make_shared<const TServerCatalogue>(results, first);
  if (keep != nullptr) {
    keep->link = link;
    keep->catalogue = catalogue;
    keep->mark = std::string(Text(results[1]));
    keep->in_request = true;
  }
  return {std::move(link), std::move(catalogue), deadline};
}

// A kept connection for the request: its snapshot begun and the mark read
// in the same round trip; the catalogue read again when the mark moved
// (another schema, or another server behind the same URI). nullopt when
// the connection broke before the request read anything from it.
std::optional<TServerSnapshot> TPostgreSqlEngine::Reuse(TKeptLink& kept, const TEngineContext& context) {
  const TDeadline deadline = RequestDeadline();
  std::vector<TServerResult> results;
  try {
    results = kept.link->RunScript(std::string(kBegin) + ";" + std::string(MarkStatement()), deadline, context);
  } catch (const EDBEngineError&) {
    // A server that does not answer in time fails the request; one that
    // closed the connection (a restart, a failover) gets a new one.
    if (kept.link->Broken() && std::chrono::steady_clock::now() < deadline) return std::nullopt;
    throw;
  }
  kept.in_request = true;
  if (results.size() != 2) ThrowEngineError("The database server gave no mark", context);
  const std::string mark(Text(results[1]));
  if (mark != kept.mark) {
    const std::vector<TServerResult> catalogue = kept.link->RunScript(CatalogueScript(), deadline, context);
    if (catalogue.size() != 2) ThrowEngineError("The database server gave no catalogue", context);
    kept.catalogue = std::make_shared<const TServerCatalogue>(catalogue, 0);
    kept.mark = mark;
  }
  return TServerSnapshot{kept.link, kept.catalogue, deadline};
}

std::shared_ptr<TServerConnection> TPostgreSqlEngine::Connect(std::string_view uri, const TEngineContext& context) {
  const std::shared_ptr<const TServerAddress> address = Address(uri, context);
  if (!keeping_) return std::make_shared<TServerSession>(OpenNew(*address, context, nullptr));
  const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const TKeptLink& kept) { return kept.uri == uri; });
  if (found != kept_.end()) {
    if (found->in_request) {
      return std::make_shared<TServerSession>(TServerSnapshot{found->link, found->catalogue, RequestDeadline()});
    }
    std::optional<TServerSnapshot> snapshot;
    try {
      snapshot = Reuse(*found, context);
    } catch (...) {
      kept_.erase(found);
      throw;
    }
    if (snapshot) return std::make_shared<TServerSession>(std::move(*snapshot));
    kept_.erase(found);
  }
  if (kept_.size() >= kMostKept) {
    const auto oldest =
        std::find_if(kept_.begin(), kept_.end(), [](const TKeptLink& kept) { return !kept.in_request; });
    if (oldest != kept_.end()) kept_.erase(oldest);
  }
  TKeptLink entry;
  entry.uri = std::string(uri);
  TServerSnapshot snapshot = OpenNew(*address, context, &entry);
  kept_.push_back(std::move(entry));
  return std::make_shared<TServerSession>(std::move(snapshot));
}

// Each snapshot ends with its request; a connection that cannot end it, or
// that something still holds, goes.
void TPostgreSqlEngine::EndRequest() noexcept {
  for (auto kept = kept_.begin(); kept != kept_.end();) {
    bool keep = true;
    if (kept->in_request) {
      kept->in_request = false;
      keep = kept->link.use_count() == 1 && !kept->link->Broken();
      if (keep) {
        try {
          kept->link->RunScript("COMMIT", RequestDeadline(), {});
        } catch (...) {
          keep = false;
        }
      }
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
