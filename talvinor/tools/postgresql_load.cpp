/*
 * Copies the tables of a SQLite database, with their rows, primary keys and indexes, into the
 * public schema of a PostgreSQL database. The schema is first read into TTable records, and forms
 * the loader does not carry over are refused there, before a server is contacted. One server
 * transaction then checks for taken names, makes the domains, creates and fills table after table,
 * builds the indexes and adds the optional reader role and the count of schema changes. The SQLite
 * side stays in one read transaction, so schema and rows come from the same state. A refusal is
 * thrown as ELoadRefused; the destructors then close both connections, and without its COMMIT the
 * server discards the load.
 */
#include "postgresql_load.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "data/field_type.h"
#include "data/internal/connection.h"
#include "data/internal/iso_date_time.h"
#include "data/server_database.h"

namespace talvinor {
namespace {

// PostgreSQL keeps names of at most this many bytes and cuts longer ones.
constexpr std::size_t kLongestName = 63;
// The longest varchar PostgreSQL declares.
constexpr int kLongestVarchar = 10485760;
// COPY data is sent in pieces of about this size.
constexpr std::size_t kCopyPiece = 1 << 16;

// The domains that keep the field kinds a result row cannot tell apart from
// its base type; the server engine reads a column's kind back from them.
struct TDomain {
  // Unqualified; MakeDomains puts "public." before it, and ServerType must spell the same name.
  const char* name;
  const char* base;  // as format_type() names it
  // What CREATE DOMAIN is given. It is kept apart from base because format_type() leaves out a
  // collation: talvinor_text is defined as text COLLATE "C" but reported as plain text.
  const char* definition;
};
// A domain that is missing here but returned by ServerType would make CREATE TABLE fail, so the
// two must change together.
constexpr TDomain kDomains[] = {
    {"talvinor_word", "integer", "integer"},
    {"talvinor_autoinc", "bigint", "bigint"},
    {"talvinor_money", "numeric", "numeric"},
    {"talvinor_datetime", "timestamp(6) without time zone", "timestamp(6) without time zone"},
    {"talvinor_text", "text", "text COLLATE \"C\""},
    {"talvinor_blob", "bytea", "bytea"},
};

// sqlite3_close_v2 accepts a null handle, and with statements still open it puts off the real
// closing until the last of them is finalized.
struct TSqliteCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct TStatementFinalizer {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
struct TServerCloser {
  void operator()(PGconn* server) const noexcept { PQfinish(server); }
};
struct TResultClearer {
  void operator()(PGresult* result) const noexcept { PQclear(result); }
};
// PQconninfoParse hands over an allocated array that has its own release function; plain free
// would leak the strings it points to.
struct TOptionsFreer {
  void operator()(PQconninfoOption* options) const noexcept { PQconninfoFree(options); }
};
using TSqlite = std::unique_ptr<sqlite3, TSqliteCloser>;
using TSqliteStatement = std::unique_ptr<sqlite3_stmt, TStatementFinalizer>;
using TServer = std::unique_ptr<PGconn, TServerCloser>;
using TResult = std::unique_ptr<PGresult, TResultClearer>;

// A message of libpq or the server on one line, without its final newline.
std::string OneLine(std::string_view text) {
  // Runs of line breaks and tabs become one space, written only when another character follows. So
  // "a\n\tb\n" gives "a b": the leading and trailing runs leave nothing behind.
  std::string line;
  bool blank = false;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !line.empty()) line += ' ';
    blank = false;
    line += c;
  }
  return line;
}

// Names are qualified so that the role's search_path cannot send a table to another schema.
std::string InPublic(std::string_view name) { return "public." + QuoteIdentifier(name); }

// ---- The SQLite side ----

class TSource {
 public:
  // Opens the file read-only, so a missing file is an error and is not created. The object then
  // keeps its read transaction open for as long as it lives.
  explicit TSource(const std::string& path) : path_(path) {
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    // SQLite may return a handle even when opening fails. Owning it before the test lets Fail read
    // its message and still gets it closed.
    db_.reset(db);
    if (code != SQLITE_OK) Fail("cannot open it", code);
    // One read snapshot for every table.
    Run("BEGIN");
    // BEGIN alone is deferred and takes no snapshot; the first read does. This query forces that
    // read now, and also makes a file that is not a database fail here.
    Run("SELECT count(*) FROM sqlite_schema");
  }

  // The statement borrows the connection of this TSource, so it must be used while the source
  // lives.
  TSqliteStatement Prepare(const std::string& sql) const {
    sqlite3_stmt* statement = nullptr;
    const int code = sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &statement, nullptr);
    if (code != SQLITE_OK) Fail("cannot read it", code);
    return TSqliteStatement(statement);
  }

  // Steps statement: true for a row, false at its end.
  bool Step(sqlite3_stmt* statement) const {
    const int code = sqlite3_step(statement);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    // Fail does not return, so a busy or corrupt database ends the load and is not taken for the
    // end of the rows.
    Fail("cannot read it", code);
  }

  void Run(const std::string& sql) const {
    TSqliteStatement statement = Prepare(sql);
    while (Step(statement.get())) {
    }
  }

  [[noreturn]] void Fail(std::string_view what, int code) const {
    // Without a handle (SQLite could not allocate one) there is no connection to ask, so the text
    // comes from the code alone.
    const char* reason = db_ ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(code);
    throw ELoadRefused("the SQLite database " + path_ + ": " + std::string(what) + " (" + reason +
                       "); give the path of a readable Talvinor SQLite database");
  }

 private:
  std::string path_;
  TSqlite db_;
};

// Gives an empty string for NULL, so a caller that must tell the two apart tests the column type
// first. The length is asked for after the text, since fetching the text may convert the value;
// using it keeps NUL bytes inside the text, which IsServerText must be able to see.
std::string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  if (text == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

struct TColumn {
  std::string name;
  std::string declared;
  // Derived from declared by ColumnTypeOf. It decides both the server's column type (ServerType)
  // and how the values are written (AppendValue), so the two switches must agree.
  TColumnType type;
  bool not_null = false;
  int key_position = 0;  // 1, 2, ... within the primary key, 0 outside it
};

struct TIndexColumn {
  std::string name;
  bool descending = false;
};

struct TIndex {
  std::string name;
  bool unique = false;
  // Such an index is made inside CREATE TABLE by MakeTable; the others wait for MakeIndex after
  // the rows are in.
  bool constraint = false;  // a UNIQUE constraint of the table's own definition
  std::vector<TIndexColumn> columns;
};

struct TTable {
  std::string name;
  std::vector<TColumn> columns;
  std::vector<TIndex> indexes;
  // Never empty once ReadTables has returned; CopyRows selects and orders by it.
  std::string rowid;  // the name that gives the rowid in a query of the table
};

// where: what the name belongs to (" of the table ...") or "".
void CheckName(std::string_view what, const std::string& name, const std::string& where = "") {
  // The length is counted in bytes, as PostgreSQL does. Refusing is needed because the server
  // would cut the name quietly, and two names that share their first 63 bytes would become one.
  if (name.size() > kLongestName) {
    throw ELoadRefused(std::string(what) + " " + QuoteIdentifier(name) + where +
                       " is longer than PostgreSQL keeps names (" + std::to_string(kLongestName) +
                       " bytes); rename it in the SQLite database first");
  }
}

// Works in two passes: first the list of tables, then the columns, the rowid name and the indexes
// of each. A form that cannot be carried over throws at once, so a returned list is complete and
// CopyRows and MakeTable need not test for these cases again.
std::vector<TTable> ReadTables(const TSource& source) {
  std::vector<TTable> tables;
  {
    // Views are left out by the type filter. The underscore is escaped because LIKE takes a bare
    // one for any character, which would also drop a table named sqlitex.
    TSqliteStatement list = source.Prepare(
        "SELECT name, type, wr FROM pragma_table_list "
        "WHERE schema = 'main' AND type IN ('table', 'virtual') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY name");
    while (source.Step(list.get())) {
      TTable table;
      table.name = ColumnText(list.get(), 0);
      CheckName("the table", table.name);
      if (ColumnText(list.get(), 1) == "virtual") {
        throw ELoadRefused("the table " + QuoteIdentifier(table.name) +
                           " is a virtual table; copy its rows into an ordinary table in the SQLite database first");
      }
      // The column wr is nonzero for WITHOUT ROWID. CopyRows needs a rowid both to order the rows
      // and to name the row in a refusal.
      if (sqlite3_column_int(list.get(), 2) != 0) {
        throw ELoadRefused("the table " + QuoteIdentifier(table.name) +
                           " is a WITHOUT ROWID table, whose rows have no rowid order; "
                           "make it an ordinary table in the SQLite database first");
      }
      tables.push_back(std::move(table));
    }
  }
  for (TTable& table : tables) {
    TSqliteStatement columns =
        source.Prepare("SELECT name, type, \"notnull\", pk, hidden FROM pragma_table_xinfo(?1) ORDER BY cid");
    sqlite3_bind_text(columns.get(), 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
    while (source.Step(columns.get())) {
      TColumn column;
      column.name = ColumnText(columns.get(), 0);
      column.declared = ColumnText(columns.get(), 1);
      column.type = ColumnTypeOf(column.declared);
      column.not_null = sqlite3_column_int(columns.get(), 2) != 0;
      // The position within the key and not a flag: for PRIMARY KEY (b, a) column b has 1 and a
      // has 2, whatever their order in the table.
      column.key_position = sqlite3_column_int(columns.get(), 3);
      CheckName("the column", column.name, " of the table " + QuoteIdentifier(table.name));
      if (sqlite3_column_int(columns.get(), 4) != 0) {
        throw ELoadRefused("the column " + QuoteIdentifier(column.name) + " of the table " +
                           QuoteIdentifier(table.name) +
                           " is a generated column; store its values in an ordinary column first");
      }
      // Caught here because the server would refuse the CREATE TABLE with a message that does not
      // name the SQLite declaration.
      if (column.type.type == ftString && column.type.size > kLongestVarchar) {
        throw ELoadRefused("the column " + QuoteIdentifier(column.name) + " of the table " +
                           QuoteIdentifier(table.name) + " is " + column.declared +
                           ", longer than PostgreSQL's varchar may be; declare it TEXT");
      }
      table.columns.push_back(std::move(column));
    }
    // The rowid under a name that no column takes.
    for (const char* name : {"rowid", "_rowid_", "oid"}) {
      // A column of one of these names hides the rowid under that name. SQLite compares names
      // without case, so a column RowID takes "rowid" and the table is read through _rowid_.
      bool taken = false;
      for (const TColumn& column : table.columns) {
        if (sqlite3_stricmp(column.name.c_str(), name) == 0) taken = true;
      }
      if (!taken) {
        table.rowid = name;
        break;
      }
    }
    if (table.rowid.empty()) {
      throw ELoadRefused("the table " + QuoteIdentifier(table.name) +
                         " has columns named rowid, _rowid_ and oid, so its rowid cannot be read; rename one");
    }

    // The index behind a primary key is skipped, since MakeTable writes the key from the key
    // positions and the server builds its own index for it.
    TSqliteStatement indexes = source.Prepare(
        "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1) WHERE origin <> 'pk' ORDER BY name");
    sqlite3_bind_text(indexes.get(), 1, table.name.c_str(), -1, SQLITE_TRANSIENT);
    while (source.Step(indexes.get())) {
      TIndex index;
      index.name = ColumnText(indexes.get(), 0);
      index.unique = sqlite3_column_int(indexes.get(), 1) != 0;
      // Origin "u" marks a UNIQUE constraint; an index from CREATE INDEX has "c".
      index.constraint = ColumnText(indexes.get(), 2) == "u";
      // The name of a constraint's index is SQLite's own and is not passed to the server, so its
      // length does not matter.
      if (!index.constraint) CheckName("the index", index.name);
      // A partial index must not be loaded as a whole one: a unique index over some of the rows
      // would then refuse rows that SQLite allows.
      if (sqlite3_column_int(indexes.get(), 3) != 0) {
        throw ELoadRefused("the index " + QuoteIdentifier(index.name) + " of the table " + QuoteIdentifier(table.name) +
                           " is a partial index (CREATE INDEX ... WHERE); drop it or index whole columns");
      }
      table.indexes.push_back(std::move(index));
    }
    // The keys are read in a second loop, once the list of indexes is complete. The filter on key
    // drops the rowid column that SQLite appends to an index for its own use.
    for (TIndex& index : table.indexes) {
      TSqliteStatement keys =
          source.Prepare("SELECT cid, name, \"desc\", coll FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno");
      sqlite3_bind_text(keys.get(), 1, index.name.c_str(), -1, SQLITE_TRANSIENT);
      while (source.Step(keys.get())) {
        // SQLite gives a negative column number for an expression and for the rowid; neither has a
        // column name to put into CREATE INDEX.
        if (sqlite3_column_int(keys.get(), 0) < 0) {
          throw ELoadRefused("the index " + QuoteIdentifier(index.name) + " of the table " +
                             QuoteIdentifier(table.name) +
                             " indexes an expression or the rowid; drop it or index whole columns");
        }
        // BINARY compares bytes, which the "C" collation of the server's text columns also does.
        // Under NOCASE, for example, 'a' and 'A' are equal, so a unique index would mean something
        // else on the server.
        if (sqlite3_stricmp(ColumnText(keys.get(), 3).c_str(), "BINARY") != 0) {
          throw ELoadRefused("the index " + QuoteIdentifier(index.name) + " of the table " +
                             QuoteIdentifier(table.name) + " orders by the collation " + ColumnText(keys.get(), 3) +
                             ", which PostgreSQL would not follow; index with the BINARY collation");
        }
        index.columns.push_back({ColumnText(keys.get(), 1), sqlite3_column_int(keys.get(), 2) != 0});
      }
    }
  }
  return tables;
}

// ---- Values: as the dataset layer reads them, in COPY's text format ----

std::string WhereInTable(const TTable& table, sqlite3_int64 rowid, const TColumn& column) {
  // The rowid lets the reader of the message find the value with a single query in SQLite.
  return "the table " + QuoteIdentifier(table.name) + ", rowid " + std::to_string(rowid) + ", column " +
         QuoteIdentifier(column.name);
}

// Appends the shortest text that reads back to value's bits.
void AppendDouble(std::string& out, double value) {
  // NaN and the infinities are spelled as PostgreSQL reads them; to_chars would write "nan" and
  // "inf".
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-Infinity" : "Infinity";
  } else {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so 32 are enough and the error cannot occur.
    char digits[32];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    out.append(digits, end);
  }
}

// True when text is well-formed UTF-8 without a NUL, as PostgreSQL's text
// must be.
bool IsServerText(std::string_view text) {
  // Each round reads one character: the lead byte gives its length and first bits, each following
  // byte adds six. E2 82 AC starts with 2, becomes 130 and then 8364 (U+20AC), which passes. Empty
  // text is well-formed.
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead == 0) return false;
    std::size_t length = 1;
    std::uint32_t code = lead;
    if (lead >= 0x80) {
      // C0 and C1 are left out because they could only start an overlong form of an ASCII
      // character, and leads above F4 would pass U+10FFFF.
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07;
      } else {
        return false;
      }
      // Tested before the loop reads on, so a character cut off at the end of the text is refused
      // and not read past.
      if (i + length > text.size()) return false;
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return false;
        code = (code << 6) | (next & 0x3F);
      }
      // Refuses overlong forms, values above U+10FFFF and surrogates. For example ED A0 80 decodes
      // to 0xD800 and is refused. Two-byte forms need no lower bound here, since a lead of C2
      // already gives at least 0x80.
      if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
          (code >= 0xD800 && code <= 0xDFFF)) {
        return false;
      }
    }
    i += length;
  }
  return true;
}

// Counts the bytes that do not continue a character, so "éa" with its three bytes counts 2. This
// holds for text that IsServerText has accepted, so that test comes first.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// In COPY's text format a tab ends a column, a line break ends a row and a backslash starts an
// escape. Escaping them keeps the row whole, and a stored text \N goes out as \\N, so it is not
// read as NULL.
void AppendCopyText(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c; break;
    }
  }
}

void AppendCopyBytes(std::string& out, const unsigned char* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Two backslashes and an x reach the server; COPY takes one backslash away and bytea then reads
  // its hex form. The bytes 4A FF go out as \\x4aff.
  out += "\\\\x";
  // With size 0 the pointer is not touched, which matters because SQLite returns a null pointer
  // for an empty blob. The result is then an empty bytea and not NULL.
  for (std::size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
}

// Holds for 0 to 99 only; a larger value would give a character that is no digit.
void AppendTwo(std::string& out, int value) {
  out += static_cast<char>('0' + value / 10);
  out += static_cast<char>('0' + value % 10);
}

// The year is written as two pairs to keep four digits: 2024 gives 20 and 24, and year 7 gives
// 0007.
void AppendDate(std::string& out, const TDate& date) {
  AppendTwo(out, date.year / 100);
  AppendTwo(out, date.year % 100);
  out += '-';
  AppendTwo(out, date.month);
  out += '-';
  AppendTwo(out, date.day);
}

void AppendTime(std::string& out, const TTimeOfDay& time) {
  AppendTwo(out, time.hour);
  out += ':';
  AppendTwo(out, time.minute);
  out += ':';
  AppendTwo(out, time.second);
}

// Appends the value of column of the row that statement stands on.
void AppendValue(std::string& out, sqlite3_stmt* statement, int index, const TTable& table, const TColumn& column,
                 sqlite3_int64 rowid) {
  // This test must come before the typed reads below, since they turn NULL into 0 or empty text,
  // and SQLite leaves the type undefined after a conversion.
  if (sqlite3_column_type(statement, index) == SQLITE_NULL) {
    out += "\\N";
    return;
  }
  // Throws, so it never returns to the case that called it. The copy in progress is abandoned and
  // the transaction with it.
  const auto refuse = [&](const std::string& why, const std::string& what_to_do) {
    throw ELoadRefused(WhereInTable(table, rowid, column) + ": " + why + "; " + what_to_do);
  };
  switch (column.type.type) {
    case ftFloat: AppendDouble(out, sqlite3_column_double(statement, index)); return;
    case ftCurrency: {
      const double value = sqlite3_column_double(statement, index);
      // Comparing with 0 does not tell -0 from 0, so the sign bit is asked. The server would store
      // plain 0, and the value would no longer read back to the same bits.
      if (value == 0 && std::signbit(value)) {
        refuse("-0 has no form in PostgreSQL's numeric", "store 0 there");
      }
      AppendDouble(out, value);
      return;
    }
    case ftInteger:
    // The type of a SQLite column does not bind its values; one stored as the text '12' is
    // converted by SQLite and goes out as 12.
    case ftAutoInc: out += std::to_string(sqlite3_column_int64(statement, index)); return;
    case ftSmallint:
    case ftWord: {
      const sqlite3_int64 value = sqlite3_column_int64(statement, index);
      const bool small = column.type.type == ftSmallint;
      // A ftWord column becomes a domain over integer, so its range is that of 32 signed bits:
      // 40000 passes there but is refused in a ftSmallint column.
      const sqlite3_int64 lowest =
          small ? std::numeric_limits<std::int16_t>::min() : std::numeric_limits<std::int32_t>::min();
      const sqlite3_int64 highest =
          small ? std::numeric_limits<std::int16_t>::max() : std::numeric_limits<std::int32_t>::max();
      if (value < lowest || value > highest) {
        refuse(std::to_string(value) + " does not fit a " + (small ? "smallint" : "integer"),
               "declare the column INTEGER");
      }
      out += std::to_string(value);
      return;
    }
    case ftDate:
    case ftTime:
    case ftDateTime: {
      const std::string stored = ColumnText(statement, index);
      // Throws through refuse, so the code after a call of it may rely on the parsed value being
      // there.
      const auto no_date = [&] {
        refuse("'" + OneLine(stored) + "' is no " + std::string(FieldTypeName(column.type.type)) +
                   " (stored as ISO 8601: YYYY-MM-DD, HH:MM:SS, YYYY-MM-DD HH:MM:SS)",
               "correct the value or declare the column TEXT");
      };
      // A time column may also hold a full date and time, of which the time is taken: '2024-05-06
      // 07:08:09' gives 07:08:09.
      if (column.type.type == ftTime) {
        std::optional<TTimeOfDay> time = ParseIsoTime(stored);
        if (!time) {
          if (auto date_time = ParseIsoDateTime(stored)) time = date_time->time;
        }
        if (!time) no_date();
        AppendTime(out, *time);
        return;
      }
      const std::optional<TDateTime> date_time = ParseIsoDateTime(stored);
      // The year is tested too because PostgreSQL's calendar has no year 0: 1 BC comes directly
      // before 1 AD.
      if (!date_time || date_time->date.year < 1) no_date();
      AppendDate(out, date_time->date);
      // For a ftDate column the time of day, if the stored text has one, is left out.
      if (column.type.type == ftDateTime) {
        out += ' ';
        AppendTime(out, date_time->time);
      }
      return;
    }
    case ftString:
    case ftMemo:
    case ftUnknown: {
      const std::string text = ColumnText(statement, index);
      if (!IsServerText(text)) {
        refuse("the text is no UTF-8 or holds a NUL, which PostgreSQL's text cannot hold",
               "correct it or declare the column BLOB");
      }
      // The server counts a varchar in characters, so bytes would refuse too much. Testing here
      // gives a message with the rowid, and it also catches surplus trailing spaces, which
      // PostgreSQL would cut off without an error.
      if (column.type.type == ftString && column.type.size > 0 &&
          CharacterCount(text) > static_cast<std::size_t>(column.type.size)) {
        refuse("the text is longer than the " + std::to_string(column.type.size) + " characters of " + column.declared,
               "shorten it or declare the column wider");
      }
      AppendCopyText(out, text);
      return;
    }
    case ftGraphic:
    case ftBlob: {
      // The pointer is fetched before the size, the order SQLite asks for when a value may need
      // converting, and both are used before the statement steps on.
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, index));
      AppendCopyBytes(out, bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
      return;
    }
  }
}

// ---- The PostgreSQL side ----

std::string ServerType(const TColumnType& type) {
  // Where two kinds share a base type, one has the plain type and the other a domain: ftMemo is
  // text and a ftString without a size is talvinor_text, ftGraphic is bytea and ftBlob is
  // talvinor_blob. Changing one of these would change the kind that is read back.
  switch (type.type) {
    case ftFloat: return "double precision";
    case ftInteger: return "bigint";
    case ftSmallint: return "smallint";
    case ftWord: return "public.talvinor_word";
    case ftAutoInc: return "public.talvinor_autoinc";
    case ftCurrency: return "public.talvinor_money";
    case ftDateTime: return "public.talvinor_datetime";
    case ftDate: return "date";
    case ftTime: return "time(6) without time zone";
    case ftMemo: return "text COLLATE \"C\"";
    case ftGraphic: return "bytea";
    case ftBlob: return "public.talvinor_blob";
    case ftString:
    case ftUnknown: break;
  }
  // The "C" collation orders by bytes, as SQLite's BINARY does, so sorting and range comparisons
  // give the same order on both sides.
  if (type.size > 0) return "varchar(" + std::to_string(type.size) + ") COLLATE \"C\"";
  return "public.talvinor_text";
}

// libpq prints notices to stderr by default; a CREATE TABLE IF NOT EXISTS that finds its table
// sends one.
void IgnoreNotice(void*, const char*) {}

class TTarget {
 public:
  // The URI is examined in steps, its form, its syntax and its user, before a connection is tried,
  // so a mistake in it gets its own message. Messages show the URI as shown_, in the form
  // MaskedUri gives.
  explicit TTarget(const std::string& uri) : shown_(MaskedUri(uri)) {
    if (!NamesServerDatabase(uri)) {
      throw ELoadRefused("the target " + shown_ +
                         " is not a PostgreSQL URI; give one that begins with postgresql:// or postgres://");
    }
    // libpq allocates this text and leaves it to the caller to release; it stays null when memory
    // ran out. The reason is copied before the text is freed.
    char* parse_error = nullptr;
    std::unique_ptr<PQconninfoOption, TOptionsFreer> options(PQconninfoParse(uri.c_str(), &parse_error));
    if (!options) {
      std::string reason = parse_error != nullptr ? OneLine(parse_error) : "out of memory";
      PQfreemem(parse_error);
      throw ELoadRefused("the URI " + shown_ + " is not one libpq accepts (" + reason + "); correct it");
    }
    bool names_user = false;
    // The array ends at a null keyword. PQconninfoParse reports what the string itself sets and
    // adds no defaults, so a user from the environment does not count, while one given as ?user=
    // does.
    for (const PQconninfoOption* option = options.get(); option->keyword != nullptr; ++option) {
      if (std::strcmp(option->keyword, "user") == 0 && option->val != nullptr && option->val[0] != '\0') {
        names_user = true;
      }
    }
    if (!names_user) {
      throw ELoadRefused("the URI " + shown_ +
                         " names no user; name the role to load as (postgresql://ROLE@HOST/DATABASE)");
    }
    // Earlier keywords are defaults the URI may override.
    const char* keywords[] = {"gssencmode", "client_encoding", "fallback_application_name", "dbname", nullptr};
    const char* values[] = {"disable", "UTF8", "talvinor-load-postgresql", uri.c_str(), nullptr};
    // The last argument makes libpq expand dbname as a connection string; with 0 the whole URI
    // would be taken for the name of a database.
    server_.reset(PQconnectdbParams(keywords, values, 1));
    if (!server_) throw ELoadRefused("cannot connect to " + shown_ + ": out of memory");
    // A failed connection still gives an object, which holds the reason, so the null test above
    // does not cover this case.
    if (PQstatus(server_.get()) != CONNECTION_OK) {
      throw ELoadRefused("cannot connect to " + shown_ + " (" + OneLine(PQerrorMessage(server_.get())) +
                         "); check that the server runs and that the URI names its host, port, database and role");
    }
    PQsetNoticeProcessor(server_.get(), IgnoreNotice, nullptr);
  }

  // Runs sql (with text parameters), returns its result; throws on failure.
  TResult Run(const std::string& sql, const std::vector<std::string>& params = {}) const {
    // These pointers borrow from params and are valid for this call. Values go as parameters, but
    // names in CREATE, GRANT or COPY cannot, so callers put those into sql through
    // QuoteIdentifier. PQexecParams takes one command per call.
    std::vector<const char*> values;
    for (const std::string& param : params) values.push_back(param.c_str());
    TResult result(PQexecParams(server_.get(), sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                nullptr, nullptr, 0));
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result.get());
    return result;
  }

  // COPY ... FROM STDIN of the rows that write gives, piece by piece.
  void BeginCopy(const std::string& sql) const {
    TResult result(PQexec(server_.get(), sql.c_str()));
    if (PQresultStatus(result.get()) != PGRES_COPY_IN) Fail(result.get());
  }
  // A piece may end anywhere in the data, as the server joins them. No result exists at this
  // point, so Fail falls back on the connection's message.
  void Send(const std::string& data) const {
    if (PQputCopyData(server_.get(), data.data(), static_cast<int>(data.size())) != 1) Fail(nullptr);
  }
  void EndCopy() const {
    if (PQputCopyEnd(server_.get(), nullptr) != 1) Fail(nullptr);
    // The null message above ends the copy normally; this result tells whether the server took the
    // rows, so a violated constraint may first show here.
    TResult result(PQgetResult(server_.get()));
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) Fail(result.get());
    // libpq allows the next command only after PQgetResult has returned null.
    while (TResult rest{PQgetResult(server_.get())}) {
    }
  }

  // Prefers the server's primary message. Closing the connection on the way out makes the server
  // roll back, which is why the text can say that nothing was loaded.
  [[noreturn]] void Fail(const PGresult* result) const {
    std::string reason;
    if (result != nullptr && PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) != nullptr) {
      reason = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
    } else {
      reason = PQerrorMessage(server_.get());
    }
    throw ELoadRefused("the server of " + shown_ + " refused the load (" + OneLine(reason) +
                       "); nothing was loaded, correct the cause and load again");
  }

  const std::string& Shown() const noexcept { return shown_; }

 private:
  std::string shown_;
  TServer server_;
};

// PostgreSQL keeps tables, indexes, views and sequences of a schema under one set of names in
// pg_class, so one query serves tables and indexes alike. Asking first gives a message with advice
// before anything is created.
void RefuseTakenNames(const TTarget& target, const std::vector<TTable>& tables) {
  for (const TTable& table : tables) {
    std::vector<std::string> names = {table.name};
    for (const TIndex& index : table.indexes) {
      if (!index.constraint) names.push_back(index.name);
    }
    for (const std::string& name : names) {
      TResult taken = target.Run(
          "SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
          "WHERE n.nspname = 'public' AND c.relname = $1",
          {name});
      if (PQntuples(taken.get()) > 0) {
        throw ELoadRefused("the database of " + target.Shown() + " already has " + QuoteIdentifier(name) +
                           "; load into an empty database (createdb NAME) or drop what is there");
      }
    }
  }
}

// Domains left by an earlier load are used again if they have the expected base type. This must
// run before MakeTable, whose columns name them.
void MakeDomains(const TTarget& target) {
  for (const TDomain& domain : kDomains) {
    TResult found = target.Run(
        "SELECT t.typtype, pg_catalog.format_type(t.typbasetype, t.typtypmod) FROM pg_catalog.pg_type t "
        "JOIN pg_catalog.pg_namespace n ON n.oid = t.typnamespace WHERE n.nspname = 'public' AND t.typname = $1",
        {domain.name});
    if (PQntuples(found.get()) == 0) {
      target.Run(std::string("CREATE DOMAIN public.") + domain.name + " AS " + domain.definition);
    } else if (std::strcmp(PQgetvalue(found.get(), 0, 0), "d") != 0 ||
               std::strcmp(PQgetvalue(found.get(), 0, 1), domain.base) != 0) {
      throw ELoadRefused("the database of " + target.Shown() + " has a type public." + domain.name +
                         " that is not a domain over " + domain.base + "; drop it or load into another database");
    }
  }
}

void MakeTable(const TTarget& target, const TTable& table) {
  std::string sql = "CREATE TABLE " + InPublic(table.name) + " (";
  std::vector<const TColumn*> key;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const TColumn& column = table.columns[i];
    if (i > 0) sql += ", ";
    sql += QuoteIdentifier(column.name) + " " + ServerType(column.type);
    if (column.not_null) sql += " NOT NULL";
    if (column.key_position > 0) {
      // The columns come in table order but the key in its own order, so each is put into the slot
      // of its position. For columns a, b and PRIMARY KEY (b, a), a grows the list to two and
      // takes slot 1, then b takes slot 0.
      if (key.size() < static_cast<std::size_t>(column.key_position)) key.resize(column.key_position);
      key[column.key_position - 1] = &column;
    }
  }
  if (!key.empty()) {
    sql += ", PRIMARY KEY (";
    for (std::size_t i = 0; i < key.size(); ++i) sql += (i > 0 ? ", " : "") + QuoteIdentifier(key[i]->name);
    sql += ")";
  }
  for (const TIndex& index : table.indexes) {
    if (!index.constraint) continue;
    // No constraint name is given, so the server chooses one.
    sql += ", UNIQUE (";
    for (std::size_t i = 0; i < index.columns.size(); ++i)
      sql += (i > 0 ? ", " : "") + QuoteIdentifier(index.columns[i].name);
    sql += ")";
  }
  sql += ")";
  target.Run(sql);
}

// Streams the table in rowid order and returns the number of rows. The select and the column list
// of COPY are built in the same loop, so value and column match by position.
std::size_t CopyRows(const TSource& source, const TTarget& target, const TTable& table) {
  std::string select = "SELECT " + QuoteIdentifier(table.rowid);
  std::string copy = "COPY " + InPublic(table.name) + " (";
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    select += ", " + QuoteIdentifier(table.columns[i].name);
    copy += (i > 0 ? ", " : "") + QuoteIdentifier(table.columns[i].name);
  }
  select += " FROM main." + QuoteIdentifier(table.name) + " ORDER BY " + QuoteIdentifier(table.rowid);
  copy += ") FROM STDIN";

  TSqliteStatement rows = source.Prepare(select);
  target.BeginCopy(copy);
  std::string piece;
  std::size_t count = 0;
  while (source.Step(rows.get())) {
    const sqlite3_int64 rowid = sqlite3_column_int64(rows.get(), 0);
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      if (i > 0) piece += '\t';
      // The rowid is column 0 of the select, so the value of table column i stands at i + 1.
      AppendValue(piece, rows.get(), static_cast<int>(i) + 1, table, table.columns[i], rowid);
    }
    piece += '\n';
    ++count;
    // Tested after whole rows, so a piece exceeds the limit by at most its last row, and memory
    // use does not grow with the table.
    if (piece.size() >= kCopyPiece) {
      target.Send(piece);
      piece.clear();
    }
  }
  // Sends the rows left since the last full piece; an empty table sends nothing and still ends its
  // copy properly.
  if (!piece.empty()) target.Send(piece);
  target.EndCopy();
  return count;
}

void MakeIndex(const TTarget& target, const TTable& table, const TIndex& index) {
  // CREATE INDEX takes no schema for the new name; the index goes into the schema of its table.
  std::string sql = std::string(index.unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") + QuoteIdentifier(index.name) +
                    " ON " + InPublic(table.name) + " (";
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    sql += (i > 0 ? ", " : "") + QuoteIdentifier(index.columns[i].name);
    if (index.columns[i].descending) sql += " DESC";
  }
  sql += ")";
  target.Run(sql);
}

// Gives the role LOGIN if it has to be made, read-only transactions by default, and SELECT on the
// loaded tables. An existing role is kept and gains the grants.
void MakeReader(const TTarget& target, const std::string& role, const std::vector<TTable>& tables) {
  TResult found = target.Run("SELECT 1 FROM pg_catalog.pg_roles WHERE rolname = $1", {role});
  if (PQntuples(found.get()) == 0) target.Run("CREATE ROLE " + QuoteIdentifier(role) + " LOGIN");
  // A role's settings are one row for every database: set only when missing,
  // so that loads into several databases at once do not update it together
  // (the server refuses one of two concurrent updates of a row).
  TResult set = target.Run(
      "SELECT 1 FROM pg_catalog.pg_db_role_setting s JOIN pg_catalog.pg_roles r ON r.oid = s.setrole "
      "WHERE r.rolname = $1 AND s.setdatabase = 0 AND 'default_transaction_read_only=on' = ANY (s.setconfig)",
      {role});
  if (PQntuples(set.get()) == 0)
    target.Run("ALTER ROLE " + QuoteIdentifier(role) + " SET default_transaction_read_only = on");
  // Rights on a table are of no use without USAGE on its schema, so both are granted.
  target.Run("GRANT USAGE ON SCHEMA public TO " + QuoteIdentifier(role));
  for (const TTable& table : tables)
    target.Run("GRANT SELECT ON " + InPublic(table.name) + " TO " + QuoteIdentifier(role));
}

// The count of schema changes that the programs' kept connections read as
// their mark (one short read instead of a scan of the catalogue): a table of
// one row, an event trigger that adds one to it at the end of every schema
// change, in the changing transaction, and the function that reads it. Only a superuser may make an
// event trigger; for another role the programs read the catalogue instead.
// Made once per database; the reader may read it.
bool MakeSchemaCount(const TTarget& target, const std::optional<std::string>& reader) {
  // Returns false for a role that is no superuser, before anything is made, so no table is left
  // without its trigger.
  TResult super = target.Run("SELECT rolsuper FROM pg_catalog.pg_roles WHERE rolname = current_user", {});
  if (PQntuples(super.get()) != 1 || std::strcmp(PQgetvalue(super.get(), 0, 0), "t") != 0) return false;
  target.Run("CREATE TABLE IF NOT EXISTS public.talvinor_schema_changes (changes bigint NOT NULL)");
  // Adds the row only while the table is empty, so a later load into the same database keeps the
  // count; UPDATE would change nothing without a row.
  target.Run(
      "INSERT INTO public.talvinor_schema_changes SELECT 0 "
      "WHERE NOT EXISTS (SELECT FROM public.talvinor_schema_changes)");
  // SECURITY DEFINER runs the update with its owner's rights, so a schema change by a role without
  // rights on the table is counted as well.
  target.Run(
      "CREATE OR REPLACE FUNCTION public.talvinor_count_schema_change() RETURNS event_trigger "
      "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog AS "
      "$$BEGIN UPDATE public.talvinor_schema_changes SET changes = changes + 1; END$$");
  // The mark as the programs read it, in a function so that the server
  // plans its statements once per session (the programs' statements are
  // unnamed, planned anew each time): the server's facts, the count, and
  // the trigger's row while it fires (a trigger dropped, disabled or
  // altered moves it; no event trigger sees commands on event triggers).
  target.Run(
      "CREATE OR REPLACE FUNCTION public.talvinor_schema_mark() RETURNS text LANGUAGE plpgsql STABLE "
      "SET search_path = pg_catalog AS $$DECLARE changes bigint; trigger_row xid; BEGIN "
      "SELECT c.changes INTO changes FROM public.talvinor_schema_changes c; "
      "SELECT e.xmin INTO trigger_row FROM pg_catalog.pg_event_trigger e "
      "WHERE e.evtname = 'talvinor_schema_changes' AND e.evtenabled IN ('O', 'A'); "
      "RETURN pg_catalog.concat_ws(' ', pg_catalog.pg_postmaster_start_time(), pg_catalog.pg_is_in_recovery(), "
      "pg_catalog.inet_server_addr(), pg_catalog.inet_server_port(), changes, trigger_row); END$$");
  // CREATE EVENT TRIGGER has no IF NOT EXISTS, hence the query. The function must already exist
  // when the trigger is made.
  TResult found = target.Run("SELECT 1 FROM pg_catalog.pg_event_trigger WHERE evtname = 'talvinor_schema_changes'", {});
  if (PQntuples(found.get()) == 0) {
    target.Run(
        "CREATE EVENT TRIGGER talvinor_schema_changes ON ddl_command_end "
        "EXECUTE FUNCTION public.talvinor_count_schema_change()");
  }
  if (reader) {
    target.Run("GRANT SELECT ON public.talvinor_schema_changes TO " + QuoteIdentifier(*reader));
    target.Run("GRANT EXECUTE ON FUNCTION public.talvinor_schema_mark() TO " + QuoteIdentifier(*reader));
  }
  return true;
}

}  // namespace

TLoadSummary LoadIntoPostgresql(const TLoadRequest& request) {
  // Checked before a file or server is opened. A longer name would be cut by the server when the
  // role is made, and later lookups by the full name would miss it.
  if (request.reader) CheckName("the reader role", *request.reader);
  const TSource source(request.sqlite_path);
  const std::vector<TTable> tables = ReadTables(source);
  for (const TTable& table : tables) {
    // MakeSchemaCount creates its table with IF NOT EXISTS, so a loaded table of that name would
    // be taken for the counter.
    if (table.name == "talvinor_schema_changes") {
      throw ELoadRefused("the table talvinor_schema_changes of " + request.sqlite_path +
                         " has the name of the count of schema changes the loader makes; rename it");
    }
  }
  // Connected after the whole schema has been read, so a source that is refused never reaches the
  // server.
  const TTarget target(request.uri);

  TLoadSummary summary;
  // PostgreSQL runs CREATE TABLE, CREATE DOMAIN and CREATE ROLE inside transactions too, so a
  // throw before COMMIT undoes them along with the rows.
  target.Run("BEGIN");
  RefuseTakenNames(target, tables);
  MakeDomains(target);
  for (const TTable& table : tables) {
    MakeTable(target, table);
    summary.rows += CopyRows(source, target, table);
    ++summary.tables;
  }
  // Indexes are built once their rows are in, each in one pass.
  for (const TTable& table : tables) {
    for (const TIndex& index : table.indexes) {
      // Already made with its table, and not counted in the summary.
      if (index.constraint) continue;
      MakeIndex(target, table, index);
      ++summary.indexes;
    }
  }
  if (request.reader) MakeReader(target, *request.reader, tables);
  // Comes last, so that on a first load the tables and indexes above are made before the trigger
  // counts changes. The result is not needed: without the count the load is still complete.
  MakeSchemaCount(target, request.reader);
  target.Run("COMMIT");
  return summary;
}

}  // namespace talvinor
