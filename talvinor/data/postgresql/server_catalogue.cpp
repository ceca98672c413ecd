#include "data/postgresql/server_catalogue.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>

#include "base/letter_case.h"
#include "data/internal/table_schema.h"

namespace talvinor {
namespace {

// The tables, views and their columns of the schemas the connection sees
// (its search path), each column's type with a domain's base type.
constexpr std::string_view kColumns =
    "SELECT c.oid, c.relname, c.relkind IN ('r', 'p'), a.attnum, a.attname, t.typname, "
    "CASE WHEN t.typtype = 'd' THEN b.typname ELSE t.typname END, "
    "CASE WHEN t.typtype = 'd' THEN t.typtypmod ELSE a.atttypmod END "
    "FROM pg_catalog.pg_class c "
    "JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped "
    "JOIN pg_catalog.pg_type t ON t.oid = a.atttypid "
    "LEFT JOIN pg_catalog.pg_type b ON b.oid = t.typbasetype "
    "WHERE c.relkind IN ('r', 'p', 'v', 'm', 'f') AND pg_catalog.pg_table_is_visible(c.oid) "
    "AND c.relnamespace <> 'pg_catalog'::pg_catalog.regnamespace "
    "AND c.relnamespace <> 'information_schema'::pg_catalog.regnamespace "
    "AND c.oid IS DISTINCT FROM pg_catalog.to_regclass('public.talvinor_schema_changes') "
    "ORDER BY c.oid, a.attnum";

// Their indexes: the primary key first, then in the order they were made.
constexpr std::string_view kIndexes =
    "SELECT i.indrelid, x.relname, i.indisprimary, "
    "i.indpred IS NULL AND i.indexprs IS NULL AND i.indisvalid, i.indnkeyatts, i.indkey::text, "
    "i.indoption::text FROM pg_catalog.pg_index i "
    "JOIN pg_catalog.pg_class x ON x.oid = i.indexrelid "
    "JOIN pg_catalog.pg_class c ON c.oid = i.indrelid "
    "WHERE c.relkind IN ('r', 'p') AND pg_catalog.pg_table_is_visible(c.oid) "
    "AND c.relnamespace <> 'pg_catalog'::pg_catalog.regnamespace "
    "AND c.relnamespace <> 'information_schema'::pg_catalog.regnamespace "
    "ORDER BY i.indrelid, i.indisprimary DESC, i.indexrelid";

// The server (its start, whether it is a standby, its address) and the
// schema, for a database without the loader's count of schema changes: the rows of the catalogue's tables of classes
// (tables, indexes, their names) and of columns that describe the database's own objects (numbered from 16384 on, past
// the system's). A change of the schema adds, removes or rewrites one of them, and a row written anew carries a newer
// transaction number, so the count or the sum of the numbers moves. Each is
// one short scan of a catalogue index. A domain renamed in place is not
// seen (the loader's domains keep their names): a new connection reads it.
constexpr std::string_view kCatalogueMark =
    "SELECT pg_catalog.pg_postmaster_start_time()::text || ' ' || pg_catalog.pg_is_in_recovery()::text || ' ' || "
    "coalesce(pg_catalog.inet_server_addr()::text, '') || ' ' || "
    "coalesce(pg_catalog.inet_server_port()::text, '') || ' ' || "
    "(SELECT count(*)::text || ' ' || coalesce(sum(xmin::text::bigint), 0)::text "
    "FROM pg_catalog.pg_class WHERE oid >= 16384) || ' ' || "
    "(SELECT count(*)::text || ' ' || coalesce(sum(xmin::text::bigint), 0)::text "
    "FROM pg_catalog.pg_attribute WHERE attrelid >= 16384)";

// The same server facts and the count of schema changes that the loader's
// event trigger keeps (talvinor-load-postgresql): every schema change of the
// database adds one to it in the changing transaction, so the count moves
// within the snapshot that sees the change. The loader's function reads it
// with the trigger's own row: dropped, disabled or altered (commands no
// event trigger sees), it moves the mark too, and the next mark is chosen
// anew (kMarkChoice). A function, so that the server plans its statements
// once per session.
constexpr std::string_view kCountedMark = "SELECT public.talvinor_schema_mark()";

// Whether the count can be trusted: its table and function there for the
// role to use, its trigger there and firing in ordinary sessions.
constexpr std::string_view kMarkChoice =
    "SELECT CASE WHEN pg_catalog.to_regclass('public.talvinor_schema_changes') IS NULL "
    "OR pg_catalog.to_regprocedure('public.talvinor_schema_mark()') IS NULL THEN false "
    "ELSE pg_catalog.has_table_privilege('public.talvinor_schema_changes', 'SELECT') "
    "AND pg_catalog.has_function_privilege('public.talvinor_schema_mark()', 'EXECUTE') "
    "AND EXISTS (SELECT FROM pg_catalog.pg_event_trigger e "
    "WHERE e.evtname = 'talvinor_schema_changes' AND e.evtenabled IN ('O', 'A')) END";

const std::string kScript = std::string(kColumns) + ";" + std::string(kIndexes);

std::string_view Value(const PGresult* result, int row, int column) {
  return {PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column))};
}

long Number(std::string_view text) { return std::strtol(std::string(text).c_str(), nullptr, 10); }

std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) numbers.push_back(static_cast<int>(Number(text.substr(start, end - start))));
    start = end + 1;
  }
  return numbers;
}

bool IsIdentifierStart(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool IsIdentifierChar(char c) noexcept { return IsIdentifierStart(c) || (c >= '0' && c <= '9') || c == '$'; }

// Words that are the statement's own, never a stored name, whatever a
// table or column is called.
bool IsReservedWord(std::string_view word) {
  static constexpr std::string_view kWords[] = {
      "ALL",  "AND",      "ANY",   "AS",     "ASC",    "BETWEEN", "BY",     "CASE",      "CAST",    "COLLATE", "CROSS",
      "DESC", "DISTINCT", "ELSE",  "END",    "ESCAPE", "EXCEPT",  "EXISTS", "FALSE",     "FETCH",   "FIRST",   "FOR",
      "FROM", "FULL",     "GROUP", "HAVING", "ILIKE",  "IN",      "INNER",  "INTERSECT", "IS",      "ISNULL",  "JOIN",
      "LAST", "LATERAL",  "LEFT",  "LIKE",   "LIMIT",  "NATURAL", "NOT",    "NOTNULL",   "NULL",    "NULLS",   "OFFSET",
      "ON",   "ONLY",     "OR",    "ORDER",  "OUTER",  "RIGHT",   "ROWS",   "SELECT",    "SIMILAR", "SOME",    "THEN",
      "TRUE", "UNION",    "USING", "VALUES", "WHEN",   "WHERE",   "WINDOW", "WITH"};
  const std::string upper = UpperCase(word);
  return std::find(std::begin(kWords), std::end(kWords), upper) != std::end(kWords);
}

[[noreturn]] void ThrowAmbiguous(std::string_view asked, std::string_view one, std::string_view other,
                                 const TEngineContext& context) {
  ThrowEngineError("The name '" + std::string(asked) + "' matches two stored names that differ only by case ('" +
                       std::string(one) + "' and '" + std::string(other) + "')",
                   context);
}

}  // namespace

std::string_view CatalogueScript() noexcept { return kScript; }
std::string_view MarkStatement(bool counted) noexcept { return counted ? kCountedMark : kCatalogueMark; }
std::string_view MarkChoiceStatement() noexcept { return kMarkChoice; }
std::string_view BeginStatement() noexcept { return "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"; }

std::string DeclaredTypeOf(std::string_view typname, std::string_view base_typname, int typmod) {
  struct Named {
    std::string_view name;
    std::string_view declared;
  };
  // The loader's domains first, then the server's own types.
  static constexpr Named kNamed[] = {
      {"talvinor_word", "WORD"},
      {"talvinor_autoinc", "AUTOINC"},
      {"talvinor_money", "MONEY"},
      {"talvinor_datetime", "DATETIME"},
      {"talvinor_text", "TEXT"},
      {"talvinor_blob", "BLOB"},
      {"float8", "FLOAT"},
      {"float4", "FLOAT"},
      {"numeric", "FLOAT"},
      {"int8", "INTEGER"},
      {"int4", "INTEGER"},
      {"int2", "SMALLINT"},
      {"oid", "INTEGER"},
      {"bool", "INTEGER"},
      {"date", "DATE"},
      {"time", "TIME"},
      {"timestamp", "DATETIME"},
      {"timestamptz", "DATETIME"},
      {"text", "MEMO"},
      {"bytea", "GRAPHIC"},
      {"name", "TEXT"},
  };
  for (const Named& named : kNamed) {
    if (typname == named.name) return std::string(named.declared);
  }
  if (base_typname == "varchar" || base_typname == "bpchar") {
    const std::string kind = base_typname == "varchar" ? "VARCHAR" : "CHAR";
    return typmod >= 4 ? kind + "(" + std::to_string(typmod - 4) + ")" : "TEXT";
  }
  for (const Named& named : kNamed) {
    if (base_typname == named.name && !named.name.starts_with("talvinor_")) return std::string(named.declared);
  }
  // Any other type reads as its text would.
  return "TEXT";
}

const TServerColumn* TServerTable::ColumnByNumber(int number) const noexcept {
  for (const TServerColumn& column : columns) {
    if (column.number == number) return &column;
  }
  return nullptr;
}

TServerCatalogue::TServerCatalogue(const std::vector<TServerResult>& results, std::size_t first) {
  const PGresult* columns = results.at(first).get();
  for (int row = 0; row < PQntuples(columns); ++row) {
    const auto oid = static_cast<unsigned>(Number(Value(columns, row, 0)));
    if (tables_.empty() || tables_.back().oid != oid) {
      TServerTable table;
      table.oid = oid;
      table.name = std::string(Value(columns, row, 1));
      table.is_table = Value(columns, row, 2) == "t";
      tables_.push_back(std::move(table));
    }
    TServerColumn column;
    column.number = static_cast<int>(Number(Value(columns, row, 3)));
    column.name = std::string(Value(columns, row, 4));
    column.declared_type = DeclaredTypeOf(Value(columns, row, 5), Value(columns, row, 6),
                                          static_cast<int>(Number(Value(columns, row, 7))));
    tables_.back().columns.push_back(std::move(column));
  }
  const PGresult* indexes = results.at(first + 1).get();
  for (int row = 0; row < PQntuples(indexes); ++row) {
    const auto oid = static_cast<unsigned>(Number(Value(indexes, row, 0)));
    auto table = std::find_if(tables_.begin(), tables_.end(), [&](const TServerTable& t) { return t.oid == oid; });
    if (table == tables_.end()) continue;
    TServerIndex index;
    index.name = std::string(Value(indexes, row, 1));
    index.primary = Value(indexes, row, 2) == "t";
    index.usable = Value(indexes, row, 3) == "t";
    const auto key_count = static_cast<std::size_t>(Number(Value(indexes, row, 4)));
    std::vector<int> keys = Numbers(Value(indexes, row, 5));
    const std::vector<int> options = Numbers(Value(indexes, row, 6));
    keys.resize(std::min(keys.size(), key_count));
    for (std::size_t i = 0; i < keys.size(); ++i) {
      // A descending key (option bit 0) or an expression (column 0) orders no dataset.
      if (keys[i] == 0 || (i < options.size() && (options[i] & 1) != 0)) index.usable = false;
    }
    index.key_columns = std::move(keys);
    table->indexes.push_back(std::move(index));
  }
  for (const TServerTable& table : tables_) {
    AddName(table.name);
    for (const TServerColumn& column : table.columns) AddName(column.name);
  }
  std::sort(names_.begin(), names_.end(), [](const TName& a, const TName& b) { return a.upper < b.upper; });
}

void TServerCatalogue::AddName(const std::string& stored) {
  const std::string upper = UpperCase(stored);
  for (TName& name : names_) {
    if (name.upper != upper) continue;
    if (name.stored != stored && !name.ambiguous) {
      name.ambiguous = true;
      name.other = stored;
    }
    return;
  }
  names_.push_back({upper, stored, false, {}});
}

const TServerCatalogue::TName* TServerCatalogue::FindName(std::string_view name) const noexcept {
  const std::string upper = UpperCase(name);
  const auto found = std::lower_bound(names_.begin(), names_.end(), upper,
                                      [](const TName& a, const std::string& b) { return a.upper < b; });
  return found != names_.end() && found->upper == upper ? &*found : nullptr;
}

const TServerTable* TServerCatalogue::FindTable(std::string_view table_name, const TEngineContext& context) const {
  const std::string_view stored = StoredTableName(table_name);
  const TServerTable* found = nullptr;
  for (const TServerTable& table : tables_) {
    if (!SameText(table.name, stored)) continue;
    if (found != nullptr) ThrowAmbiguous(stored, found->name, table.name, context);
    found = &table;
  }
  return found;
}

const TServerTable* TServerCatalogue::TableByOid(unsigned oid) const noexcept {
  for (const TServerTable& table : tables_) {
    if (table.oid == oid) return &table;
  }
  return nullptr;
}

const TServerColumn* TServerCatalogue::FindColumn(const TServerTable& table, std::string_view column,
                                                  const TEngineContext& context) const {
  const TServerColumn* found = nullptr;
  for (const TServerColumn& candidate : table.columns) {
    if (!SameText(candidate.name, column)) continue;
    if (found != nullptr) ThrowAmbiguous(column, found->name, candidate.name, context);
    found = &candidate;
  }
  return found;
}

std::string TServerCatalogue::Rewrite(std::string_view sql, const TEngineContext& context) const {
  std::string out;
  out.reserve(sql.size() + 16);
  int marker = 0;
  std::size_t i = 0;
  const auto stored_name = [&](std::string_view name) -> const TName* {
    const TName* found = FindName(name);
    if (found != nullptr && found->ambiguous) ThrowAmbiguous(name, found->stored, found->other, context);
    return found;
  };
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'') {
      // A string literal, '' inside it.
      std::size_t end = i + 1;
      while (end < sql.size()) {
        if (sql[end] == '\'') {
          if (end + 1 < sql.size() && sql[end + 1] == '\'') {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      end = std::min(end + 1, sql.size());
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '"') {
      std::string name;
      std::size_t end = i + 1;
      while (end < sql.size()) {
        if (sql[end] == '"') {
          if (end + 1 < sql.size() && sql[end + 1] == '"') {
            name += '"';
            end += 2;
            continue;
          }
          break;
        }
        name += sql[end++];
      }
      const TName* found = stored_name(name);
      out.append(found != nullptr ? QuoteIdentifier(found->stored) : std::string(sql.substr(i, end + 1 - i)));
      i = std::min(end + 1, sql.size());
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const std::size_t end = std::min(sql.find('\n', i), sql.size());
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      std::size_t end = sql.find("*/", i + 2);
      end = end == std::string_view::npos ? sql.size() : end + 2;
      out.append(sql.substr(i, end - i));
      i = end;
    } else if (c == '?') {
      out += '$';
      out += std::to_string(++marker);
      ++i;
    } else if (IsIdentifierStart(c)) {
      std::size_t end = i;
      while (end < sql.size() && IsIdentifierChar(sql[end])) ++end;
      const std::string_view word = sql.substr(i, end - i);
      std::size_t next = end;
      while (next < sql.size() && (sql[next] == ' ' || sql[next] == '\t' || sql[next] == '\r' || sql[next] == '\n')) {
        ++next;
      }
      const bool call = next < sql.size() && sql[next] == '(';
      const TName* found = call || IsReservedWord(word) ? nullptr : stored_name(word);
      out.append(found != nullptr ? QuoteIdentifier(found->stored) : std::string(word));
      i = end;
    } else if (c >= '0' && c <= '9') {
      // A number, its exponent included (1e5 is no identifier).
      std::size_t end = i;
      while (end < sql.size() && (IsIdentifierChar(sql[end]) || sql[end] == '.')) ++end;
      out.append(sql.substr(i, end - i));
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace talvinor
