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
#include "data/postgresql/server_uri.h"

namespace talvinor {

// A connection and what is known of its database: the catalogue read in
// some snapshot, and the mark read with it. Kept between requests by the
// engine, or a session's own.
struct TServerState {
  std::shared_ptr<TServerLink> link;
  std::shared_ptr<const TServerCatalogue> catalogue;
  std::string mark;
  // Which mark the connection reads (MarkStatement): chosen with each
  // reading of the catalogue.
  bool counted = false;
  // For a kept connection at the start of a request: its snapshot is not
  // begun yet; the request's first statement takes BEGIN and the mark
  // along in its round trip, and the catalogue is trusted only once the
  // mark has shown it current.
  bool begin_pending = false;
};

// Opens a new connection into state and begins its snapshot, the
// catalogue (and with with_mark the mark) read in the same round trip.
// Connecting has its own wait (connect_timeout per host tried); deadline,
// the request's statements' deadline, starts anew once connected.
void OpenServerState(TServerState& state, const TServerAddress& address, bool with_mark, TDeadline& deadline,
                     const TEngineContext& context);

// What the cursors of one request share: the link, the catalogue, the
// deadline of the request's statements.
struct TServerSnapshot {
  std::shared_ptr<TServerLink> link;
  std::shared_ptr<const TServerCatalogue> catalogue;
  TDeadline deadline;
  bool counted = false;  // which mark begins the snapshot (TServerState)
};

class TStartedCursor;

// A session's connection to a server database (TServerConnection).
class TServerSession final : public TServerConnection {
 public:
  TServerSession(std::shared_ptr<TServerState> state, std::shared_ptr<const TServerAddress> address, TDeadline deadline)
      : state_(std::move(state)), address_(std::move(address)), deadline_(deadline) {}

  std::unique_ptr<TServerCursor> OpenTable(const TServerTableRequest& request, const TEngineContext& context) override;
  std::unique_ptr<TServerCursor> OpenQuery(std::string_view marked_sql, const std::vector<TServerValue>& params,
                                           const TEngineContext& context) override;

 private:
  using TMake = std::unique_ptr<TStartedCursor> (*)(const void* what, const TServerSnapshot& snapshot,
                                                    const TEngineContext& context);
  // A cursor made by make and its first statement run, the snapshot begun
  // on the way when it is still to begin.
  std::unique_ptr<TServerCursor> Open(TMake make, const void* what, const TEngineContext& context);
  std::unique_ptr<TServerCursor> StartNow(TMake make, const void* what, const TEngineContext& context);
  // Begins the kept connection's snapshot by itself (BEGIN and the mark).
  void Begin(const TEngineContext& context);
  // Reads the catalogue anew, the snapshot begun anew first when the
  // request's first statement failed in it.
  void Reload(bool aborted, const TEngineContext& context);
  TServerSnapshot Snapshot() const { return {state_->link, state_->catalogue, deadline_, state_->counted}; }

  std::shared_ptr<TServerState> state_;
  std::shared_ptr<const TServerAddress> address_;
  TDeadline deadline_;
};

}  // namespace talvinor
