#pragma once
// The cursors of tables and queries on a database server, and the
// connection of a session that opens them within the request's snapshot.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/internal/server_engine.h"
#include "data/postgresql/server_catalogue.h"
#include "data/postgresql/server_link.h"

namespace talvinor {

// What the cursors of one session's connection share: the link (kept
// between requests or the session's own), the catalogue read in this
// request's snapshot or a kept one its mark showed to be the same, and the
// deadline of the request's statements.
struct TServerSnapshot {
  std::shared_ptr<TServerLink> link;
  std::shared_ptr<const TServerCatalogue> catalogue;
  TDeadline deadline;
};

// A session's connection to a server database (TServerConnection).
class TServerSession final : public TServerConnection {
 public:
  explicit TServerSession(TServerSnapshot snapshot) : snapshot_(std::move(snapshot)) {}

  std::unique_ptr<TServerCursor> OpenTable(const TServerTableRequest& request, const TEngineContext& context) override;
  std::unique_ptr<TServerCursor> OpenQuery(std::string_view marked_sql, const std::vector<TServerValue>& params,
                                           const TEngineContext& context) override;

 private:
  TServerSnapshot snapshot_;
};

}  // namespace talvinor
