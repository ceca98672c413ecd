#pragma once
// One libpq connection to a database server, and the statements sent on it
// with a deadline: no call waits on the server longer than the request may.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/internal/engine_error.h"
#include "data/postgresql/server_uri.h"

struct pg_conn;
struct pg_result;

namespace talvinor {

struct TResultFree {
  void operator()(pg_result* result) const noexcept;
};
// One result of a statement, owned.
using TServerResult = std::unique_ptr<pg_result, TResultFree>;

using TDeadline = std::chrono::steady_clock::time_point;

// A parameter of a statement: its type (0: the server infers it), null or
// its bytes, in binary when the type is given.
struct TServerParam {
  unsigned type = 0;
  bool is_null = true;
  std::string bytes;
};

// Owns a connection opened with the parameters of a URI. Failures are
// EDBEngineError with the context given, the server's or libpq's own text;
// after a failure that leaves the connection unusable Broken() is true.
class TServerLink {
 public:
  // Connects (libpq's own wait, connect_timeout per host). Throws when no
  // host can be reached.
  TServerLink(const TServerAddress& address, const TEngineContext& context);
  TServerLink(const TServerLink&) = delete;
  TServerLink& operator=(const TServerLink&) = delete;
  ~TServerLink();

  // Runs the statements of sql (the simple protocol: several statements, text
  // results) and gives every result, in order. Throws the first failure once
  // all results are in.
  std::vector<TServerResult> RunScript(std::string_view sql, TDeadline deadline, const TEngineContext& context);
  // Runs one statement with parameters as an unnamed statement, its results
  // in binary. Throws its failure.
  TServerResult Run(std::string_view sql, const std::vector<TServerParam>& params, TDeadline deadline,
                    const TEngineContext& context);

  // The first statement of a kept connection's request: begin (its
  // statements, one by one) and the mark statement go ahead of sql in the
  // same round trip (libpq's pipeline). *mark receives the mark's text, left
  // empty when begin or the mark failed. Throws the first failure, sql's
  // included, once every result is in.
  TServerResult RunAfter(std::string_view begin, std::string_view mark_sql, std::string* mark, std::string_view sql,
                         const std::vector<TServerParam>& params, TDeadline deadline, const TEngineContext& context);
  // Sends COMMIT without waiting for its answer: the next statement takes
  // it first (and fails as it failed). False when it cannot be sent.
  bool SendCommit() noexcept;

  // True when the connection cannot be used again (lost, or a statement ran
  // past its deadline and may still be running).
  bool Broken() const noexcept;
  // True when a statement ran past its deadline (the connection is then broken).
  bool TimedOut() const noexcept { return timed_out_; }

 private:
  // Sends what is buffered and gathers the results of what was sent.
  std::vector<TServerResult> Gather(TDeadline deadline, const TEngineContext& context);
  [[noreturn]] void Fail(std::string_view what, const TEngineContext& context);
  // Waits until the connection's socket is ready (for writing when write),
  // false when the deadline passed.
  bool Wait(bool write, TDeadline deadline) const;

  // Takes the answer of a COMMIT sent without waiting, when one is due.
  void TakePendingCommit(TDeadline deadline, const TEngineContext& context);
  void Flush(TDeadline deadline, const TEngineContext& context);
  [[noreturn]] void TimedOut(const TEngineContext& context);

  pg_conn* conn_ = nullptr;
  bool timed_out_ = false;
  bool commit_pending_ = false;
};

// The deadline of a request's statements: TALVINOR_POSTGRESQL_STATEMENT_SECONDS
// (a whole number of seconds, 1 to 3600) from now, by default kDefaultStatementSeconds.
inline constexpr int kDefaultStatementSeconds = 5;
int StatementSeconds() noexcept;

}  // namespace talvinor
