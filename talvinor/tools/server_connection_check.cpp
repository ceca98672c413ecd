// The server check on libpq: the same parser and connection parameters as
// the program's own connection, and a few catalogue questions.
#include "server_connection_check.h"

#include <libpq-fe.h>

#include <memory>

#include "data/internal/engine_error.h"
#include "data/internal/table_schema.h"
#include "data/postgresql/server_uri.h"
#include "data/server_database.h"

namespace talvinor {
namespace {

struct ConnectionCloser {
  void operator()(PGconn* connection) const noexcept { PQfinish(connection); }
};
struct ResultClearer {
  void operator()(PGresult* result) const noexcept { PQclear(result); }
};
struct OptionsFreer {
  void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
};
struct MessageFreer {
  void operator()(char* message) const noexcept { PQfreemem(message); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;
using Result = std::unique_ptr<PGresult, ResultClearer>;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Every text of uri that may be a password, as written and decoded: the
// user information's after its colon, and each password parameter's value.
// libpq's messages quote parts of a URI they refuse; these are masked in them.
std::vector<std::string> PasswordsOf(std::string_view uri) {
  std::vector<std::string> found;
  const auto add = [&](std::string_view text) {
    if (text.empty()) return;
    found.emplace_back(text);
    found.push_back(PercentDecoded(text));
  };
  const std::size_t scheme_end = uri.find("://");
  if (scheme_end == std::string_view::npos) return found;
  const std::string_view rest = uri.substr(scheme_end + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user_info = authority.substr(0, at);
    if (const std::size_t colon = user_info.find(':'); colon != std::string_view::npos) {
      add(user_info.substr(colon + 1));
    }
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    std::string_view query = rest.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
      const std::string_view pair = query.substr(0, query.find('&'));
      if (pair.starts_with("password=")) add(pair.substr(9));
      query.remove_prefix(pair.size() == query.size() ? pair.size() : pair.size() + 1);
    }
  }
  return found;
}

// message from libpq as one line (its line breaks and indents become "; "),
// with every password of uri masked.
std::string OneLine(std::string_view message, std::string_view uri) {
  std::string line;
  bool pending_break = false;
  for (const char c : message) {
    if (c == '\n' || c == '\r') {
      pending_break = true;
    } else if (pending_break && (c == '\t' || c == ' ')) {
      continue;
    } else {
      if (pending_break && !line.empty()) line += "; ";
      pending_break = false;
      line.push_back(c);
    }
  }
  for (const std::string& password : PasswordsOf(uri)) {
    for (std::size_t at = line.find(password); at != std::string::npos; at = line.find(password, at + 4)) {
      line.replace(at, password.size(), "****");
    }
  }
  return line;
}

// One statement with text parameters and results; unnamed, as the program's
// connection prepares, so that a pooler in transaction mode serves it too.
Result Ask(PGconn* connection, const char* sql, const std::vector<std::string>& parameters = {}) {
  std::vector<const char*> values;
  for (const std::string& parameter : parameters) values.push_back(parameter.c_str());
  return Result(
      PQexecParams(connection, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

// The tables of the user's search path whose names match name without
// regard to case, each with whether the user may read it.
constexpr const char* kTableQuery =
    "SELECT c.relname, has_table_privilege(c.oid, 'SELECT') FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
    "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND n.nspname = ANY (current_schemas(false)) "
    "AND lower(c.relname) = lower($1) ORDER BY c.relname";

TFinding TableFinding(PGconn* connection, const std::string& head, std::string_view table, std::string_view uri) {
  const Result result = Ask(connection, kTableQuery, {std::string(StoredTableName(table))});
  const std::string named = head + "table " + std::string(table);
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
    return {TVerdict::kProblem, named + ": " + OneLine(PQresultErrorMessage(result.get()), uri)};
  }
  const int rows = PQntuples(result.get());
  if (rows == 0) return {TVerdict::kProblem, named + " missing"};
  if (rows > 1) {
    std::string names;
    for (int row = 0; row < rows; ++row)
      names += (row == 0 ? "" : ", ") + std::string(PQgetvalue(result.get(), row, 0));
    return {TVerdict::kProblem, named + " found more than once, as names that differ only by case: " + names};
  }
  if (std::string_view(PQgetvalue(result.get(), 0, 1)) != "t") {
    return {TVerdict::kProblem, named + " found, but the user may not read it (no SELECT privilege)"};
  }
  return {TVerdict::kOk, named + " found"};
}

TFinding ReadOnlyFinding(PGconn* connection, const std::string& head, std::string_view uri) {
  const Result result = Ask(connection, "SHOW default_transaction_read_only");
  if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1) {
    return {TVerdict::kProblem,
            head + "default_transaction_read_only: " + OneLine(PQresultErrorMessage(result.get()), uri)};
  }
  if (std::string_view(PQgetvalue(result.get(), 0, 0)) == "on") {
    return {TVerdict::kOk, head + "the user's transactions are read-only (default_transaction_read_only is on)"};
  }
  return {TVerdict::kWarning, head +
                                  "the user's transactions may write (default_transaction_read_only is off): give "
                                  "the programs a role that may only SELECT, with default_transaction_read_only on"};
}

}  // namespace

bool ChecksServerConnections() noexcept { return true; }

std::optional<std::string> RefusedServerUri(const std::string& uri) {
  char* raw_message = nullptr;
  const std::unique_ptr<PQconninfoOption, OptionsFreer> options(PQconninfoParse(uri.c_str(), &raw_message));
  const std::unique_ptr<char, MessageFreer> message(raw_message);
  if (options) return std::nullopt;
  if (!message) return std::string("out of memory");
  return OneLine(message.get(), uri);
}

// The connection the program would make: the parameters come from the
// engine's own reading of the URI (the defaults it adds, the user it
// requires, the files it keeps libpq from looking for, the host names it
// pins), so that what the check finds is what a request finds.
std::vector<TFinding> CheckServerConnection(const std::string& head, const std::string& uri,
                                            const std::vector<std::string_view>& tables) {
  std::vector<TFinding> findings;
  TServerAddress address;
  try {
    address = ReadServerUri(uri, {});
  } catch (const std::exception& refusal) {
    findings.push_back({TVerdict::kProblem, head + "no connection: " + OneLine(refusal.what(), uri)});
    return findings;
  }
  const Connection connection(ConnectToServers(address));
  if (!connection) {
    findings.push_back({TVerdict::kProblem, head + "no connection: out of memory"});
    return findings;
  }
  if (PQstatus(connection.get()) != CONNECTION_OK) {
    findings.push_back({TVerdict::kProblem, head + "no connection: " + OneLine(PQerrorMessage(connection.get()), uri)});
    return findings;
  }
  findings.push_back({TVerdict::kOk, head + "connected as user " + std::string(PQuser(connection.get())) +
                                         " to database " + std::string(PQdb(connection.get()))});
  for (const std::string_view table : tables) findings.push_back(TableFinding(connection.get(), head, table, uri));
  findings.push_back(ReadOnlyFinding(connection.get(), head, uri));
  return findings;
}

}  // namespace talvinor
