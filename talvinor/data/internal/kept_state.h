#pragma once
// What a connection kept between requests keeps beside it: the schemas of
// its tables with their plans, the plans of its queries, and its idle
// statements.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/internal/connection.h"
#include "data/internal/kept_plans.h"
#include "data/internal/query_plan.h"
#include "data/internal/statement.h"
#include "data/internal/table_schema.h"

namespace talvinor {

// Owned by the keeper beside its connection (connection_keeper.h) and
// destroyed before it; a connection that serves one request has none, and
// its datasets read each table's schema and prepare each statement about
// once anyway. Everything kept holds for every snapshot the connection
// reads: a kept connection is closed when the schema changes.
class TKeptState {
 public:
  TKeptState() = default;
  TKeptState(const TKeptState&) = delete;
  TKeptState& operator=(const TKeptState&) = delete;
  ~TKeptState();

  // The pool that the connection's finished statements wait in for a
  // statement of the same text (TConnection::Prepare).
  TStatementPool& Statements() noexcept { return statements_; }

  // The schema of the table table_name on connection (the one this state is
  // kept beside) as datasets with this context see it, made on first use
  // (TTableSchema's constructor, throwing what it throws) and kept. The
  // schema reads the engine only as far as it is asked, in whatever
  // snapshot is current. The reference lives as long as this state.
  TTableSchema& TableSchema(const TConnection& connection, std::string_view table_name, const TEngineContext& context);

  // The plan kept for a query of text (query_plan.h), null when none is; a
  // few dozen at most (the oldest goes first; a query open on it keeps its
  // own share).
  std::shared_ptr<TQueryPlan> QueryPlan(const std::string& text) noexcept { return query_plans_.Find(text); }
  // Keeps plan under its text. Throws std::bad_alloc.
  void KeepQueryPlan(std::shared_ptr<TQueryPlan> plan) { query_plans_.Keep(std::move(plan)); }

 private:
  // A table's schema is kept under the name it was asked by and the context
  // of its failures, which name the alias and the table as the dataset
  // gives them.
  struct TKeptTableSchema {
    std::string table_name;
    TEngineContext context;
    TTableSchema schema;
  };

  // Destroyed after every statement that came from it (the datasets' go
  // with the request) and before the connection closes.
  TStatementPool statements_;
  std::vector<std::unique_ptr<TKeptTableSchema>> table_schemas_;
  TKeptPlans<TQueryPlan, 32> query_plans_;
};

}  // namespace talvinor
