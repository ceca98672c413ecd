/*
 * Sends statements to a database server over one libpq connection and bounds the waits for its
 * answers by a deadline. The connection is opened with libpq's own blocking call and then made
 * non-blocking, so a statement is queued, flushed and its results read in steps, with poll in
 * between. Each run first takes the answer of a COMMIT sent without waiting, since libpq accepts
 * no new statement while an old one's results are unread. What the server refuses is thrown only
 * once all results are read, while a missed deadline marks the connection as broken for good.
 */
#include "data/postgresql/server_link.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace talvinor {
namespace {

// libpq writes the server's notices to standard error unless told otherwise;
// they are no failures, and the error log is the operator's.
void IgnoreNotice(void*, const PGresult*) noexcept {}

// A null text becomes an empty one, which callers take as the sign to use their own words. "FATAL:
// no such role\n" becomes "no such role".
std::string Trimmed(const char* text) {
  std::string out = text != nullptr ? text : "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // libpq begins some texts with the level it prints them at.
  if (out.rfind("ERROR:  ", 0) == 0) out.erase(0, 8);
  if (out.rfind("FATAL:  ", 0) == 0) out.erase(0, 8);
  return out;
}

// A statement's parameters as libpq takes them: binary where the type is
// given, text otherwise (a std::string's bytes end with the zero byte that
// a text parameter needs); null as a null value.
struct TParamArrays {
  // The values point into the strings of params, which must stay alive and unchanged until the
  // send call returns. libpq ignores the lengths of null and text parameters.
  explicit TParamArrays(const std::vector<TServerParam>& params) {
    for (const TServerParam& param : params) {
      types.push_back(param.type);
      values.push_back(param.is_null ? nullptr : param.bytes.c_str());
      lengths.push_back(static_cast<int>(param.bytes.size()));
      formats.push_back(param.type != 0 ? 1 : 0);
    }
  }
  int Count() const noexcept { return static_cast<int>(types.size()); }

  std::vector<Oid> types;
  std::vector<const char*> values;
  std::vector<int> lengths;
  std::vector<int> formats;
};

}  // namespace

void TResultFree::operator()(pg_result* result) const noexcept { PQclear(result); }

int StatementSeconds() noexcept {
  const char* value = std::getenv("TALVINOR_POSTGRESQL_STATEMENT_SECONDS");
  if (value == nullptr || *value == '\0') return kDefaultStatementSeconds;
  char* end = nullptr;
  const long seconds = std::strtol(value, &end, 10);
  // The end pointer catches trailing characters and the range catches the rest: "10" gives 10,
  // while "10s", "0" and "3601" give the default of 5. An overflowing number comes back as the
  // limit of a long and falls outside the range too.
  if (*end != '\0' || seconds < 1 || seconds > 3600) return kDefaultStatementSeconds;
  return static_cast<int>(seconds);
}

TServerLink::TServerLink(const TServerAddress& address, const TEngineContext& context) {
  conn_ = ConnectToServers(address);
  if (conn_ == nullptr) ThrowEngineError("Out of memory", context);
  if (PQstatus(conn_) != CONNECTION_OK) {
    // The message belongs to the connection, so it is copied before PQfinish. No destructor runs
    // for an object whose constructor throws, so the connection is closed here.
    const std::string reason = Trimmed(PQerrorMessage(conn_));
    PQfinish(conn_);
    conn_ = nullptr;
    ThrowEngineError(reason.empty() ? "The database server cannot be reached" : reason, context);
  }
  PQsetNoticeReceiver(conn_, IgnoreNotice, nullptr);
  if (PQsetnonblocking(conn_, 1) != 0) Fail("The connection cannot be set to wait on nothing", context);
}

TServerLink::~TServerLink() {
  if (conn_ != nullptr) PQfinish(conn_);
}

// A timeout counts even while libpq still reports a good connection: the late answer could
// otherwise be taken for that of the next statement.
bool TServerLink::Broken() const noexcept { return timed_out_ || conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK; }

void TServerLink::Fail(std::string_view what, const TEngineContext& context) {
  // libpq's own message goes first; what is used only when there is none.
  std::string reason = Trimmed(PQerrorMessage(conn_));
  if (reason.empty()) reason = std::string(what);
  ThrowEngineError(reason, context);
}

bool TServerLink::Wait(bool write, TDeadline deadline) const {
  while (true) {
    // The time left is worked out anew in each round, so a poll interrupted by a signal does not
    // lengthen the wait.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{PQsocket(conn_), static_cast<short>(write ? POLLOUT : POLLIN), 0};
    // The cast above cuts off fractions, so one millisecond is added: 2.7 ms left counts as 2 and
    // polls for up to 3. The cap of an hour keeps the value within an int, and if it runs out
    // first the loop goes round again.
    const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count() + 1, 1000 * 3600)));
    // An error or hang-up on the socket also counts as ready; the libpq call that follows reports
    // it.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // libpq's own call then says what is wrong
  }
}

void TServerLink::TimedOut(const TEngineContext& context) {
  // Set before the throw, so Broken() is already true when the caller handles the error.
  timed_out_ = true;
  const int seconds = StatementSeconds();
  ThrowEngineError(
      "The database server did not answer within " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"),
      context);
}

void TServerLink::Flush(TDeadline deadline, const TEngineContext& context) {
  while (true) {
    // PQflush gives 1 while the socket has not taken everything, 0 once all is sent and -1 on
    // failure.
    const int flushed = PQflush(conn_);
    if (flushed < 0) Fail("The statement could not be sent", context);
    if (flushed == 0) return;
    if (!Wait(true, deadline)) TimedOut(context);
    if (PQconsumeInput(conn_) == 0) Fail("The database server's answer could not be read", context);
  }
}

std::vector<TServerResult> TServerLink::Gather(TDeadline deadline, const TEngineContext& context) {
  Flush(deadline, context);
  std::vector<TServerResult> results;
  std::string failure;
  while (true) {
    // PQgetResult would block without regard to the deadline while libpq is busy, so it is called
    // only when it can answer at once.
    while (PQisBusy(conn_) != 0) {
      if (!Wait(false, deadline)) TimedOut(context);
      if (PQconsumeInput(conn_) == 0) Fail("The database server's answer could not be read", context);
    }
    PGresult* result = PQgetResult(conn_);
    if (result == nullptr) break;
    TServerResult owned(result);
    const ExecStatusType status = PQresultStatus(result);
    // Only the first failure is kept, and reading goes on to the closing null, which libpq needs
    // before it takes another statement. An empty statement has neither of these two statuses, so
    // it counts as a failure as well.
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && failure.empty()) {
      failure = Trimmed(PQresultErrorMessage(result));
      if (failure.empty()) failure = "The database server refused the statement";
    }
    results.push_back(std::move(owned));
  }
  if (!failure.empty()) ThrowEngineError(failure, context);
  return results;
}

void TServerLink::TakePendingCommit(TDeadline deadline, const TEngineContext& context) {
  if (!commit_pending_) return;
  // Cleared before the wait, so a failed COMMIT is reported once and its answer is not awaited
  // again. Its throw keeps the statement that follows from being sent.
  commit_pending_ = false;
  Gather(deadline, context);
}

bool TServerLink::SendCommit() noexcept {
  if (Broken() || PQsendQuery(conn_, "COMMIT") == 0) return false;
  // Sent whole at once or not at all: a few bytes on an idle connection.
  if (PQflush(conn_) != 0) return false;
  // Makes the next run read one set of results before it sends its own statement.
  commit_pending_ = true;
  return true;
}

TServerResult TServerLink::RunAfter(std::string_view begin, std::string_view mark_sql, std::string* mark,
                                    std::string_view sql, const std::vector<TServerParam>& params, TDeadline deadline,
                                    const TEngineContext& context) {
  TakePendingCommit(deadline, context);
  // Pipeline mode can only be entered on an idle connection, which is why the answer of a pending
  // COMMIT is taken first.
  if (PQenterPipelineMode(conn_) == 0) Fail("The connection cannot send statements together", context);
  const std::string begin_text(begin);
  const std::string mark_text(mark_sql);
  const std::string sql_text(sql);
  const TParamArrays arrays(params);
  // The order matters: when one statement is refused, the server skips the rest up to the sync, so
  // sql does not run if begin or the mark failed. The first two ask for text results, sql for
  // binary ones.
  if (PQsendQueryParams(conn_, begin_text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0 ||
      PQsendQueryParams(conn_, mark_text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0 ||
      PQsendQueryParams(conn_, sql_text.c_str(), arrays.Count(), arrays.types.data(), arrays.values.data(),
                        arrays.lengths.data(), arrays.formats.data(), 1) == 0 ||
      PQpipelineSync(conn_) == 0) {
    Fail("The statement could not be sent", context);
  }
  Flush(deadline, context);
  // Each statement's results end with a null; the pipeline's with its sync.
  std::vector<TServerResult> results(3);
  // Counts the nulls seen and so tells whose result comes next: 0 is begin, 1 the mark, 2 sql.
  std::size_t statement = 0;
  std::string failure;
  bool synced = false;
  while (!synced) {
    while (PQisBusy(conn_) != 0) {
      if (!Wait(false, deadline)) TimedOut(context);
      if (PQconsumeInput(conn_) == 0) Fail("The database server's answer could not be read", context);
    }
    PGresult* result = PQgetResult(conn_);
    if (result == nullptr) {
      ++statement;
      continue;
    }
    TServerResult owned(result);
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_PIPELINE_SYNC) {
      synced = true;
    } else if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
      if (statement < results.size()) results[statement] = std::move(owned);
    } else if (failure.empty()) {
      // Statements skipped after a failure bring a status of their own that also lands here;
      // keeping only the first text keeps the real cause.
      failure = Trimmed(PQresultErrorMessage(result));
      if (failure.empty()) failure = "The database server refused the statement";
    }
  }
  if (PQexitPipelineMode(conn_) == 0) Fail("The connection cannot leave its pipeline", context);
  // The mark is handed out before a failure is thrown, so the caller still learns it when only sql
  // failed.
  if (results[1] && PQntuples(results[1].get()) == 1) {
    mark->assign(PQgetvalue(results[1].get(), 0, 0), static_cast<std::size_t>(PQgetlength(results[1].get(), 0, 0)));
  }
  if (!failure.empty()) ThrowEngineError(failure, context);
  if (!results[2]) ThrowEngineError("The database server gave no result", context);
  return std::move(results[2]);
}

std::vector<TServerResult> TServerLink::RunScript(std::string_view sql, TDeadline deadline,
                                                  const TEngineContext& context) {
  TakePendingCommit(deadline, context);
  // The copy supplies the closing zero byte that a string_view may lack. A failing statement ends
  // the script at the server, and the results of those before it are dropped with the throw.
  if (PQsendQuery(conn_, std::string(sql).c_str()) == 0) Fail("The statement could not be sent", context);
  return Gather(deadline, context);
}

TServerResult TServerLink::Run(std::string_view sql, const std::vector<TServerParam>& params, TDeadline deadline,
                               const TEngineContext& context) {
  TakePendingCommit(deadline, context);
  const TParamArrays arrays(params);
  if (PQsendQueryParams(conn_, std::string(sql).c_str(), arrays.Count(), arrays.types.data(), arrays.values.data(),
                        arrays.lengths.data(), arrays.formats.data(), 1) == 0) {
    Fail("The statement could not be sent", context);
  }
  std::vector<TServerResult> results = Gather(deadline, context);
  if (results.empty()) ThrowEngineError("The database server gave no result", context);
  // A statement sent with parameters stands alone in its call, so the last result is the one it
  // gave.
  return std::move(results.back());
}

}  // namespace talvinor
