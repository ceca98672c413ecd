// The installed talvinor-load-postgresql against the fixture's server: the
// sample it loaded (types, keys, indexes, every value against the file), a
// database of every declared type, and each load it must refuse. What is on
// the server is read back through psql as the server's superuser.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_folder.h"

// Starts the loader and psql as child processes and compares what they print, or what lands in the
// database, with expected text and with the SQLite file read directly. RunProgram is the base:
// Psql runs on it, and the catalogue and row comparisons run on Psql. The sample tests read the
// dbdemos database, which must already be loaded, while the other loading tests reset a database
// of their own first. Server addresses come from kEnv, filled from the fixture's env file during
// static initialization, so that file has to exist before this program starts.
extern char** environ;

namespace {

using testing_support::TempFolder;

// The tool and the sample are taken from the staged installation below the build directory, so
// that stage has to be filled before the tests run.
const std::string kStage = TEST_BINARY_DIR "/stage";
const std::string kTool = kStage + "/bin/talvinor-load-postgresql";
const std::string kSample = kStage + "/share/talvinor/dbdemos.sqlite";

// A file that cannot be opened gives an empty string and no error, so a missing file shows up
// later, as a failed comparison or a missing key.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Removes all newlines at the end, not just one, so a result can be compared with text that has no
// final line break. Newlines inside the text stay.
std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The fixture's env file: PGBIN, PGPORT, PGSOCKET, ...
std::map<std::string, std::string> FixtureEnv() {
  std::map<std::string, std::string> env;
  std::istringstream lines(ReadFile(TEST_POSTGRESQL_DIR "/env"));
  for (std::string line; std::getline(lines, line);) {
    // The split is at the first equals sign, so a value may itself contain one: A=b=c gives the
    // key A and the value b=c. Lines without an equals sign are skipped, and a repeated key keeps
    // its last value.
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) env[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return env;
}

// Lookups use at(), which throws for a missing key, so an absent or incomplete env file stops a
// test at its first use of the server instead of sending it to some default address.
const std::map<std::string, std::string> kEnv = FixtureEnv();

// postgres's URI of database over the fixture's socket.
std::string AdminUri(const std::string& database) {
  // The host part after the @ is empty and the socket folder is given as the host parameter,
  // because a folder's slashes would end the host part of a URI.
  return "postgresql://postgres@/" + database + "?host=" + kEnv.at("PGSOCKET") + "&port=" + kEnv.at("PGPORT");
}

// exit_code stays -1 when the program could not be started, a value that no finished child gives,
// since exit statuses are 0 to 255 and deaths by signal are reported as 128 and up.
struct RunResult {
  std::string out;
  std::string err;
  int exit_code = -1;
};

// Runs args[0] with args, standard output and error each into a file.
RunResult RunProgram(const std::vector<std::string>& args) {
  // Output goes to files and not through pipes, so a child that writes a lot on both streams
  // cannot block on a full pipe while the parent waits for it. The folder has to live until both
  // files are read back at the end.
  TempFolder folder("load-run");
  const std::string out = folder / "out";
  const std::string err = folder / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as standard input, a child that reads it meets the end of the file at once
  // instead of waiting on the terminal of the test run.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which outlive the call. The cast is needed because
  // posix_spawn takes an array of non-const char pointers, and the null added after the loop ends
  // that array.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  RunResult result;
  // posix_spawn does not search PATH, so args[0] has to be a path to the program, as kTool and
  // PGBIN + "/psql" are.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal is reported the way a shell does it: 128 plus the signal number,
    // so signal 11 gives 139 and cannot be taken for the tool's own exit codes 1 and 2.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  return result;
}

// What psql prints for sql on database, unaligned, fields split by '|'.
std::string Psql(const std::string& database, const std::string& sql) {
  // -X keeps a user's psqlrc from changing the output, -t leaves out headers and row counts, and
  // -q hides command tags such as SET, so a SET can stand before a SELECT without adding a line. A
  // NULL prints as an empty field, the same as an empty text. Several statements in one sql string
  // run as a single transaction unless the string has its own BEGIN.
  const RunResult run = RunProgram({kEnv.at("PGBIN") + "/psql", "-X", "-A", "-t", "-q", "-F", "|", "-v",
                                    "ON_ERROR_STOP=1", "-d", AdminUri(database), "-c", sql});
  // EXPECT is used because the ASSERT macros return without a value and so need a void function.
  // After a failure the caller goes on with whatever psql printed, often an empty string.
  EXPECT_EQ(run.exit_code, 0) << sql << "\n" << run.err;
  return Trimmed(run.out);
}

// An empty public schema in database, which is made when missing: quicker
// than a new database for each case.
void EmptyDatabase(const std::string& name) {
  // The name is used both as a string to look up and as an unquoted identifier, so it has to be a
  // plain lower-case word. CREATE DATABASE would fold Load_X to load_x, and the lookup for Load_X
  // would not find it the next time.
  if (Psql("postgres", "SELECT count(*) FROM pg_database WHERE datname = '" + name + "'") == "0") {
    Psql("postgres", "CREATE DATABASE " + name);
  } else {
    // CASCADE takes the tables, indexes and domains of an earlier load along with the schema, and
    // public is then made again because the loader's tables are expected there.
    Psql(name, "DROP SCHEMA public CASCADE; CREATE SCHEMA public AUTHORIZATION pg_database_owner");
  }
}

// A fresh, empty database.
void MakeDatabase(const std::string& name) {
  // Two calls are needed: DROP DATABASE and CREATE DATABASE cannot run inside a transaction block,
  // and psql sends the statements of one -c string as a single transaction. IF EXISTS covers both
  // a first run and a database left by a test that stopped early.
  Psql("postgres", "DROP DATABASE IF EXISTS " + name);
  Psql("postgres", "CREATE DATABASE " + name);
}

// The columns, constraints and indexes of every loaded table in public
// (the count of schema changes aside: SchemaChangesAreCounted).
std::string Catalogue(const std::string& database) {
  // A column line reads table, column, type, collation and not-null flag. The collation is empty
  // both for types without one, through the outer join, and for the default collation, so a C in
  // that place means it was set explicitly. Positive attnum values leave out the system columns.
  // The index list also holds the indexes behind primary keys and unique constraints.
  return Psql(database,
              "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), "
              "coalesce(nullif(co.collname, 'default'), ''), a.attnotnull "
              "FROM pg_class c JOIN pg_attribute a ON a.attrelid = c.oid "
              "LEFT JOIN pg_collation co ON co.oid = a.attcollation "
              "WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r' AND a.attnum > 0 "
              "AND c.relname <> 'talvinor_schema_changes' "
              "ORDER BY c.relname, a.attnum") +
         "\n" +
         Psql(database, "SELECT indexdef FROM pg_indexes WHERE schemaname = 'public' ORDER BY tablename, indexname");
}

// Gives lower-case digits, two per byte, the same form as PostgreSQL's encode(..., 'hex'), so both
// sides compare as plain strings. With size 0 the pointer is not read, which matters because
// SQLite returns a null pointer for an empty blob.
std::string HexOf(const void* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned byte = static_cast<const unsigned char*>(bytes)[i];
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// A double's bits, big-endian, as float8send gives them.
std::string BitsOf(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  unsigned char bytes[8];
  // Shifting takes the highest byte first whatever the byte order of the machine: i = 0 shifts by
  // 56, i = 7 by 0. The value 16.0 becomes 4030000000000000.
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
  return HexOf(bytes, 8);
}

// Owns one SQLite connection and closes it when it goes out of scope. Copying is deleted because
// two owners would close the same handle twice.
class Sqlite {
 public:
  explicit Sqlite(const std::string& path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
    sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  }
  ~Sqlite() { sqlite3_close_v2(db_); }
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;
  void Exec(const std::string& sql) {
    char* error = nullptr;
    // A failed ASSERT leaves this method but not the test that called it, so the caller goes on
    // with the statements before the failing one already applied.
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
  }
  sqlite3* get() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// How a column of each kind is shown on both sides: on the server by an
// expression of psql's output, in the file by the test's own reading.
enum class Show { kBits, kWhole, kTextBytes, kBytes, kText };

// Takes a type name as format_type prints it, modifier included, so the test for a leading "time"
// covers both timestamp(6) and time(6) columns. Names that are not listed, such as character
// varying(30) or talvinor_text, fall through to comparison as text bytes.
Show ShowOf(const std::string& server_type) {
  if (server_type == "double precision" || server_type == "talvinor_money") return Show::kBits;
  if (server_type == "bigint" || server_type == "smallint" || server_type == "talvinor_word" ||
      server_type == "talvinor_autoinc") {
    return Show::kWhole;
  }
  if (server_type == "talvinor_datetime" || server_type == "date" || server_type.starts_with("time")) {
    return Show::kText;
  }
  if (server_type == "bytea" || server_type == "talvinor_blob") return Show::kBytes;
  return Show::kTextBytes;
}

// Builds the SQL expression that prints a column in the form FileShown gives for the same value;
// the two have to change together. Without coalesce a single NULL would turn the whole
// concatenated row into NULL. Texts and blobs are shown in hex, so a bar or line break inside a
// value cannot look like a separator, and no text can be mistaken for the word NULL. Money is cast
// to float8 because it is numeric on the server and a double in the file.
std::string ServerShown(const std::string& column, Show show) {
  const std::string quoted = "\"" + column + "\"";
  switch (show) {
    case Show::kBits: return "coalesce(encode(float8send(" + quoted + "::float8), 'hex'), 'NULL')";
    case Show::kWhole:
    case Show::kText: return "coalesce(" + quoted + "::text, 'NULL')";
    case Show::kTextBytes:
    case Show::kBytes: break;
  }
  if (show == Show::kTextBytes) return "coalesce(encode(convert_to(" + quoted + ", 'UTF8'), 'hex'), 'NULL')";
  return "coalesce(encode(" + quoted + ", 'hex'), 'NULL')";
}

std::string FileShown(sqlite3_stmt* row, int column, Show show) {
  // The type is asked for before the value is read, because SQLite's column functions may convert
  // the value and its type is then no longer defined. An empty text or blob is not NULL and gives
  // an empty string below.
  if (sqlite3_column_type(row, column) == SQLITE_NULL) return "NULL";
  switch (show) {
    case Show::kBits: return BitsOf(sqlite3_column_double(row, column));
    case Show::kWhole: return std::to_string(sqlite3_column_int64(row, column));
    case Show::kText: return reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    case Show::kTextBytes:
    case Show::kBytes: break;
  }
  // The bytes are fetched before their count, since fetching may convert the value and change its
  // length. A number in an untyped column becomes text here: 42 gives 3432, the same as the
  // server's text '42'.
  const void* bytes = sqlite3_column_blob(row, column);
  return HexOf(bytes, static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
}

// Every value of table, a line per row in rowid order, as the server holds
// it and as the file holds it; dates and times as the file's text, so only
// where that is their ISO 8601 form to the second (as in the sample).
void ExpectSameRows(const std::string& database, const std::string& file, const std::string& table,
                    const std::vector<std::string>& unlike = {}) {
  // columns and shows run in parallel and leave out the names in unlike. Both SELECT lists are
  // built from them in the same order, so position i of the SQLite row always belongs to shows[i].
  std::vector<std::string> columns;
  std::vector<Show> shows;
  std::istringstream lines(Psql(database,
                                "SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
                                "WHERE attrelid = 'public.\"" +
                                    table + "\"'::regclass AND attnum > 0 ORDER BY attnum"));
  std::string server_select = "SELECT ";
  std::string file_select = "SELECT ";
  for (std::string line; std::getline(lines, line);) {
    const std::size_t bar = line.find('|');
    if (std::find(unlike.begin(), unlike.end(), line.substr(0, bar)) != unlike.end()) continue;
    columns.push_back(line.substr(0, bar));
    shows.push_back(ShowOf(line.substr(bar + 1)));
    // The size is tested after the push, so the first column gets no separator. On the server the
    // row is one concatenated text field, and the file's columns are joined with the same bar
    // further down.
    server_select += (columns.size() > 1 ? " || '|' || " : "") + ServerShown(columns.back(), shows.back());
    file_select += (columns.size() > 1 ? ", \"" : "\"") + columns.back() + "\"";
  }
  ASSERT_FALSE(columns.empty()) << table;
  // The server holds no rowid: its rows come in the order of the primary key,
  // which in these tables is the rowid's.
  const std::string key =
      Psql(database,
           "SELECT string_agg(quote_ident(a.attname), ', ' ORDER BY array_position(i.indkey, a.attnum)) "
           "FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
           "WHERE i.indrelid = 'public.\"" +
               table + "\"'::regclass AND i.indisprimary");
  const std::string on_server = Psql(database, server_select + " FROM public.\"" + table + "\" ORDER BY " + key);

  // Opened read-only, so the comparison cannot change the file and a wrong path does not create a
  // new one.
  Sqlite source(file, SQLITE_OPEN_READONLY);
  sqlite3_stmt* row = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(source.get(), (file_select + " FROM \"" + table + "\" ORDER BY rowid").c_str(), -1, &row,
                               nullptr),
            SQLITE_OK);
  std::string in_file;
  while (sqlite3_step(row) == SQLITE_ROW) {
    if (!in_file.empty()) in_file += '\n';
    for (std::size_t i = 0; i < columns.size(); ++i) {
      in_file += (i > 0 ? "|" : "") + FileShown(row, static_cast<int>(i), shows[i]);
    }
  }
  sqlite3_finalize(row);
  EXPECT_EQ(on_server, in_file) << table;
}

TEST(LoadPostgresql, SampleTypesKeysAndIndexes) {
  // The two bars after a type without collation enclose the empty collation field. Declared types
  // stay apart on the server: a MEMO such as Notes is plain text, where a TEXT column would be the
  // domain talvinor_text.
  EXPECT_EQ(Catalogue("dbdemos"),
            "biolife|Species No|double precision||t\n"
            "biolife|Category|character varying(15)|C|f\n"
            "biolife|Common_Name|character varying(30)|C|f\n"
            "biolife|Species Name|character varying(40)|C|f\n"
            "biolife|Length (cm)|double precision||f\n"
            "biolife|Length_In|double precision||f\n"
            "biolife|Notes|text|C|f\n"
            "biolife|Graphic|bytea||f\n"
            "customer|CustNo|double precision||t\n"
            "customer|Company|character varying(30)|C|f\n"
            "customer|Addr1|character varying(30)|C|f\n"
            "customer|Addr2|character varying(30)|C|f\n"
            "customer|City|character varying(15)|C|f\n"
            "customer|State|character varying(20)|C|f\n"
            "customer|Zip|character varying(10)|C|f\n"
            "customer|Country|character varying(20)|C|f\n"
            "customer|Phone|character varying(15)|C|f\n"
            "customer|FAX|character varying(15)|C|f\n"
            "customer|TaxRate|double precision||f\n"
            "customer|Contact|character varying(20)|C|f\n"
            "customer|LastInvoiceDate|talvinor_datetime||f\n"
            "employee|EmpNo|bigint||t\n"
            "employee|LastName|character varying(20)|C|f\n"
            "employee|FirstName|character varying(15)|C|f\n"
            "employee|PhoneExt|character varying(4)|C|f\n"
            "employee|HireDate|talvinor_datetime||f\n"
            "employee|Salary|talvinor_money||f\n"
            "orders|OrderNo|bigint||t\n"
            "orders|CustNo|double precision||t\n"
            "orders|SaleDate|talvinor_datetime||f\n"
            "orders|ShipDate|talvinor_datetime||f\n"
            "orders|EmpNo|bigint||f\n"
            "orders|ShipVia|character varying(7)|C|f\n"
            "orders|Terms|character varying(7)|C|f\n"
            "orders|PaymentMethod|character varying(8)|C|f\n"
            "orders|ItemsTotal|talvinor_money||f\n"
            "orders|TaxRate|double precision||f\n"
            "orders|Freight|talvinor_money||f\n"
            "orders|AmountPaid|talvinor_money||f\n"
            "CREATE UNIQUE INDEX biolife_pkey ON public.biolife USING btree (\"Species No\")\n"
            "CREATE INDEX customer_company ON public.customer USING btree (\"Company\", \"CustNo\")\n"
            "CREATE UNIQUE INDEX customer_pkey ON public.customer USING btree (\"CustNo\")\n"
            "CREATE UNIQUE INDEX employee_pkey ON public.employee USING btree (\"EmpNo\")\n"
            "CREATE INDEX orders_custno ON public.orders USING btree (\"CustNo\")\n"
            "CREATE UNIQUE INDEX orders_pkey ON public.orders USING btree (\"OrderNo\")");
  // The domains and what they stand on.
  EXPECT_EQ(Psql("dbdemos",
                 "SELECT typname, format_type(typbasetype, typtypmod), "
                 "coalesce((SELECT collname FROM pg_collation WHERE oid = typcollation), '') "
                 "FROM pg_type WHERE typnamespace = 'public'::regnamespace AND typtype = 'd' "
                 "ORDER BY typname"),
            "talvinor_autoinc|bigint|\n"
            "talvinor_blob|bytea|\n"
            "talvinor_datetime|timestamp(6) without time zone|\n"
            "talvinor_money|numeric|\n"
            "talvinor_text|text|C\n"
            "talvinor_word|integer|");
}

TEST(LoadPostgresql, SampleEveryValueAsInTheFile) {
  for (const char* table : {"biolife", "customer", "employee", "orders"}) ExpectSameRows("dbdemos", kSample, table);
  // A few values written out, to the last bit where they are floating point.
  EXPECT_EQ(Psql("dbdemos",
                 "SELECT count(*) FROM customer UNION ALL SELECT count(*) FROM orders "
                 "UNION ALL SELECT count(*) FROM employee UNION ALL SELECT count(*) FROM biolife"),
            "46\n172\n32\n24");
  // extra_float_digits has to be set in the same call, as each call is a session of its own. The
  // last field is the double 16, or 2 to the 4th: exponent 1023 + 4 = 1027, which is 403 in hex,
  // followed by an empty fraction.
  EXPECT_EQ(Psql("dbdemos",
                 "SET extra_float_digits = 3; SELECT \"SaleDate\", \"ItemsTotal\", "
                 "\"TaxRate\", encode(float8send(\"TaxRate\"), 'hex') FROM orders WHERE \"OrderNo\" = 1003"),
            "2021-01-12 18:52:00|3663.95|16|4030000000000000");
}

TEST(LoadPostgresql, SampleReaderMayOnlyRead) {
  // This address is compared with the fixture's uri file, which other tests use to connect as the
  // reader. A change in either one shows up here.
  const std::string reader =
      "postgresql://talvinor@/dbdemos?host=" + kEnv.at("PGSOCKET") + "&port=" + kEnv.at("PGPORT");
  EXPECT_EQ(Trimmed(ReadFile(TEST_POSTGRESQL_DIR "/uri")), reader);
  EXPECT_EQ(
      Psql("dbdemos", "SELECT rolname, rolsuper, rolcanlogin, rolconfig FROM pg_roles WHERE rolname = 'talvinor'"),
      "talvinor|f|t|{default_transaction_read_only=on}");
  // Given a list of privileges, has_table_privilege is true if the role holds at least one of
  // them, so f means that it holds none of the four. This is checked apart from the role's
  // read-only default, because a session may switch that setting off.
  EXPECT_EQ(Psql("dbdemos",
                 "SELECT c.relname, has_table_privilege('talvinor', c.oid, 'SELECT'), "
                 "has_table_privilege('talvinor', c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE') FROM pg_class c "
                 "WHERE c.relnamespace = 'public'::regnamespace AND c.relkind = 'r' ORDER BY 1"),
            "biolife|t|f\ncustomer|t|f\nemployee|t|f\norders|t|f\ntalvinor_schema_changes|t|f");
  const RunResult write =
      RunProgram({kEnv.at("PGBIN") + "/psql", "-X", "-q", "-d", reader, "-c", "CREATE TABLE x (a int)"});
  EXPECT_EQ(write.exit_code, 1);
  EXPECT_NE(write.err.find("read-only transaction"), std::string::npos) << write.err;
}

// Loaded by a superuser, the database counts its schema changes: every
// change adds one in its own transaction (none for one rolled back), the
// reader may read the count but not change it, and the trigger cannot be
// left behind by dropping the count's table.
TEST(LoadPostgresql, SchemaChangesAreCounted) {
  // An event trigger belongs to the database and not to a schema, and here it is tested in a
  // database made anew rather than one with its public schema emptied.
  MakeDatabase("load_counted");
  const RunResult load =
      RunProgram({kTool, "--reader", "talvinor", kStage + "/share/talvinor/dbdemos.sqlite", AdminUri("load_counted")});
  ASSERT_EQ(load.exit_code, 0) << load.err;
  const auto count = [] { return std::stol(Psql("load_counted", "SELECT changes FROM talvinor_schema_changes")); };
  EXPECT_EQ(Psql("load_counted",
                 "SELECT evtevent, evtenabled FROM pg_event_trigger WHERE evtname = 'talvinor_schema_changes'"),
            "ddl_command_end|O");
  // The load itself may already have counted changes, so the checks below use differences from
  // this value and not fixed totals.
  const long before = count();
  const auto mark = [] { return Psql("load_counted", "SELECT public.talvinor_schema_mark()"); };
  const std::string mark_before = mark();
  // Two separate sessions with no schema change between them have to get the same mark.
  EXPECT_EQ(mark(), mark_before);
  // psql sends these three statements as one transaction, yet the count grows by three: it goes by
  // command, not by transaction.
  Psql("load_counted", "CREATE TABLE counted (a int); ALTER TABLE counted ADD COLUMN b int; DROP TABLE counted");
  EXPECT_EQ(count(), before + 3);
  EXPECT_NE(mark(), mark_before);
  Psql("load_counted", "BEGIN; CREATE INDEX uncounted ON customer (\"City\"); ROLLBACK");
  EXPECT_EQ(count(), before + 3);
  std::string reader = Trimmed(ReadFile(TEST_POSTGRESQL_DIR "/uri"));
  // The nine characters replaced are "/dbdemos?" as a whole. The slash and question mark tie the
  // match to the database name, so a socket folder with dbdemos in its path is left alone. If the
  // uri does not hold it, replace throws.
  reader.replace(reader.find("/dbdemos?"), 9, "/load_counted?");
  const RunResult read = RunProgram({kEnv.at("PGBIN") + "/psql", "-X", "-q", "-At", "-d", reader, "-c",
                                     "SELECT changes FROM talvinor_schema_changes"});
  EXPECT_EQ(Trimmed(read.out), std::to_string(before + 3));
  const RunResult write = RunProgram(
      {kEnv.at("PGBIN") + "/psql", "-X", "-q", "-d", reader, "-c", "UPDATE talvinor_schema_changes SET changes = 0"});
  EXPECT_EQ(write.exit_code, 1);
  // Even the superuser's DROP has to fail, and the count read afterwards shows that the table is
  // still there and that the failed command was not counted.
  const RunResult drop = RunProgram({kEnv.at("PGBIN") + "/psql", "-X", "-q", "-d", AdminUri("load_counted"), "-c",
                                     "DROP TABLE talvinor_schema_changes"});
  EXPECT_EQ(drop.exit_code, 1);
  EXPECT_EQ(count(), before + 3);
  Psql("postgres", "DROP DATABASE load_counted");
}

// A database of every declared type the mapping knows, names of mixed case
// and blanks, a composite key, a unique constraint and descending indexes.
constexpr const char* kKindsSchema = R"sql(
CREATE TABLE "Kinds" (
  "Id" INTEGER PRIMARY KEY, f FLOAT, r REAL, d DOUBLE PRECISION, n NUMERIC, i INT, bi BIGINT, s SMALLINT,
  w WORD, a AUTOINC, m MONEY, dt DATETIME, ts TIMESTAMP, da DATE, ti TIME, v VARCHAR(5), c CHAR(3),
  t TEXT, u, cl CLOB, memo MEMO, g GRAPHIC, b BLOB);
CREATE UNIQUE INDEX kinds_vc ON "Kinds" (v DESC, c);
INSERT INTO "Kinds" VALUES (1, 0.1 + 0.2, 1e300, 4.9406564584124654e-324, 1e999, 9007199254740993,
  -9223372036854775808, -32768, 65535, 9223372036854775807, 3663.95, '2021-01-12 18:52:00.250',
  '2021-01-12T08:00', '2024-02-29', '23:59:59', 'Zoë ñ', 'äbc', 'a' || char(9) || 'b' || char(10) || 'c\d',
  42, 'clob', 'línea1' || char(13, 10) || 'línea2 ✓', x'00ff10', x'');
INSERT INTO "Kinds" ("Id") VALUES (2);
INSERT INTO "Kinds" ("Id", f, r, m, dt, ti, u) VALUES (3, -0.0, -1e999, -0.5, '1999-12-31', '2021-01-12 07:05:09', -0.0);
CREATE TABLE "Mixed Case" ("Key A" TEXT, "key b" INTEGER, "Val" VARCHAR(10) UNIQUE, PRIMARY KEY ("Key A", "key b"));
CREATE INDEX "Mixed Idx" ON "Mixed Case" ("Val" DESC, "key b");
INSERT INTO "Mixed Case" VALUES ('a', 1, 'x');
)sql";

// The values sit at the edges where a load could lose something: 9007199254740993 is 2 to the 53rd
// plus 1, which no double can hold, so it survives only if whole numbers do not pass through one.
// For Kinds the columns dt, ts and ti are left out of the row comparison, because the file's text
// ('2021-01-12T08:00') differs from what the server prints, and are checked in the written-out
// rows instead.
TEST(LoadPostgresql, EveryDeclaredType) {
  TempFolder folder("load-kinds");
  const std::string file = folder / "kinds.sqlite";
  {
    // The inner scope closes the connection before the tool opens the same file.
    Sqlite db(file);
    db.Exec(kKindsSchema);
  }
  MakeDatabase("load_kinds");
  const RunResult load = RunProgram({kTool, file, AdminUri("load_kinds")});
  ASSERT_EQ(load.exit_code, 0) << load.err;
  // Four rows are three in "Kinds" and one in "Mixed Case". The two indexes are the ones made by
  // CREATE INDEX; the three that come from primary keys and the UNIQUE column appear in the
  // catalogue below but not in this count.
  EXPECT_EQ(load.out, "talvinor-load-postgresql: loaded 2 tables, 4 rows and 2 indexes\n");
  EXPECT_EQ(load.err, "");
  EXPECT_EQ(Catalogue("load_kinds"),
            "Kinds|Id|bigint||t\n"
            "Kinds|f|double precision||f\n"
            "Kinds|r|double precision||f\n"
            "Kinds|d|double precision||f\n"
            "Kinds|n|double precision||f\n"
            "Kinds|i|bigint||f\n"
            "Kinds|bi|bigint||f\n"
            "Kinds|s|smallint||f\n"
            "Kinds|w|talvinor_word||f\n"
            "Kinds|a|talvinor_autoinc||f\n"
            "Kinds|m|talvinor_money||f\n"
            "Kinds|dt|talvinor_datetime||f\n"
            "Kinds|ts|talvinor_datetime||f\n"
            "Kinds|da|date||f\n"
            "Kinds|ti|time(6) without time zone||f\n"
            "Kinds|v|character varying(5)|C|f\n"
            "Kinds|c|character varying(3)|C|f\n"
            "Kinds|t|talvinor_text|C|f\n"
            "Kinds|u|talvinor_text|C|f\n"
            "Kinds|cl|talvinor_text|C|f\n"
            "Kinds|memo|text|C|f\n"
            "Kinds|g|bytea||f\n"
            "Kinds|b|talvinor_blob||f\n"
            "Mixed Case|Key A|talvinor_text|C|t\n"
            "Mixed Case|key b|bigint||t\n"
            "Mixed Case|Val|character varying(10)|C|f\n"
            "CREATE UNIQUE INDEX \"Kinds_pkey\" ON public.\"Kinds\" USING btree (\"Id\")\n"
            "CREATE UNIQUE INDEX kinds_vc ON public.\"Kinds\" USING btree (v DESC, c)\n"
            "CREATE UNIQUE INDEX \"Mixed Case_Val_key\" ON public.\"Mixed Case\" USING btree (\"Val\")\n"
            "CREATE UNIQUE INDEX \"Mixed Case_pkey\" ON public.\"Mixed Case\" USING btree (\"Key A\", \"key b\")\n"
            "CREATE INDEX \"Mixed Idx\" ON public.\"Mixed Case\" USING btree (\"Val\" DESC, \"key b\")");
  // Every value to its last bit or byte, as the file gives it.
  ExpectSameRows("load_kinds", file, "Kinds", {"dt", "ts", "ti"});
  ExpectSameRows("load_kinds", file, "Mixed Case");
  // And written out: the shortest texts of the doubles (0.1 + 0.2, 1e300, the
  // least subnormal, infinities; -0.0 the file's REAL column kept as 0), the
  // extremes of the whole numbers, dates and times as the fields read them
  // (the fraction dropped, a bare date at midnight, a time from a date-time),
  // texts with control characters and non-ASCII letters, blobs.
  EXPECT_EQ(Psql("load_kinds", "SET extra_float_digits = 3; SELECT * FROM \"Kinds\" ORDER BY \"Id\""),
            "1|0.30000000000000004|1e+300|5e-324|Infinity|9007199254740993|-9223372036854775808|-32768|65535|"
            "9223372036854775807|3663.95|2021-01-12 18:52:00|2021-01-12 08:00:00|2024-02-29|23:59:59|Zoë ñ|äbc|"
            "a\tb\nc\\d|42|clob|línea1\r\nlínea2 ✓|\\x00ff10|\\x\n"
            "2||||||||||||||||||||||\n"
            "3|0|-Infinity||||||||-0.5|1999-12-31 00:00:00|||07:05:09||||0.0||||");
}

// Each load the tool refuses: one line on standard error that says what
// failed (the part given), exit 1, nothing on standard output, and nothing
// loaded into the target, also when an earlier table had been written.
TEST(LoadPostgresql, Refusals) {
  const std::string socket = "host=" + kEnv.at("PGSOCKET") + "&port=" + kEnv.at("PGPORT");
  struct Case {
    const char* name;
    const char* schema;  // of the SQLite file; nullptr: the file is no database, "": there is none
    std::string uri;     // "" for the fresh database load_refused
    std::string message;
  };
  // Put before the schema of each case that builds a database, so there is a table that loads well
  // ahead of the one that is refused. If a refusal left it behind, the check of pg_class at the
  // end of the loop would list a_good.
  constexpr const char* kGoodFirst = "CREATE TABLE a_good (x INT); INSERT INTO a_good VALUES (1);";
  // Rowids in the messages count the rows of t: 'soon' is the second value, hence rowid 2. Some
  // inputs sit right at a limit: 'äbc' is four bytes but three characters and fits VARCHAR(3),
  // while 'abcd' does not, and 32768 is one more than a smallint holds.
  const Case cases[] = {
      {"text in a DATETIME", "CREATE TABLE t (d DATETIME); INSERT INTO t VALUES ('2021-01-12'), ('soon');", "",
       "the table \"t\", rowid 2, column \"d\": 'soon' is no DateTime"},
      {"date of year 0", "CREATE TABLE t (d DATE); INSERT INTO t VALUES ('0000-01-01');", "",
       "the table \"t\", rowid 1, column \"d\": '0000-01-01' is no Date"},
      {"text that is no time", "CREATE TABLE t (d TIME); INSERT INTO t VALUES ('25:00');", "",
       "the table \"t\", rowid 1, column \"d\": '25:00' is no Time"},
      {"partial index", "CREATE TABLE t (a INT); CREATE INDEX part ON t (a) WHERE a > 0;", "",
       "the index \"part\" of the table \"t\" is a partial index"},
      {"expression index", "CREATE TABLE t (a INT); CREATE INDEX expr ON t (a + 1);", "",
       "the index \"expr\" of the table \"t\" indexes an expression"},
      {"index by NOCASE", "CREATE TABLE t (a TEXT); CREATE INDEX nocase ON t (a COLLATE NOCASE);", "",
       "the index \"nocase\" of the table \"t\" orders by the collation NOCASE"},
      {"WITHOUT ROWID", "CREATE TABLE t (a INT PRIMARY KEY) WITHOUT ROWID;", "",
       "the table \"t\" is a WITHOUT ROWID table"},
      {"generated column", "CREATE TABLE t (a INT, b INT AS (a * 2));", "",
       "the column \"b\" of the table \"t\" is a generated column"},
      {"text longer than its VARCHAR", "CREATE TABLE t (v VARCHAR(3)); INSERT INTO t VALUES ('äbc'), ('abcd');", "",
       "the table \"t\", rowid 2, column \"v\": the text is longer than the 3 characters of VARCHAR(3)"},
      {"text that is no UTF-8", "CREATE TABLE t (v TEXT); INSERT INTO t VALUES (CAST(x'41ff' AS TEXT));", "",
       "the table \"t\", rowid 1, column \"v\": the text is no UTF-8 or holds a NUL"},
      {"MEMO holding a NUL", "CREATE TABLE t (v MEMO); INSERT INTO t VALUES (x'410042');", "",
       "the table \"t\", rowid 1, column \"v\": the text is no UTF-8 or holds a NUL"},
      {"SMALLINT too large", "CREATE TABLE t (s SMALLINT); INSERT INTO t VALUES (32768);", "",
       "the table \"t\", rowid 1, column \"s\": 32768 does not fit a smallint"},
      {"name PostgreSQL would cut",
       "CREATE TABLE t (a234567890123456789012345678901234567890123456789012345678901234 INT);", "",
       "the column \"a234567890123456789012345678901234567890123456789012345678901234\" of the table \"t\" is "
       "longer than PostgreSQL keeps names"},
      {"target that has the table", "CREATE TABLE taken (a INT);", "",
       "already has \"taken\"; load into an empty database"},
      {"file that is no database", nullptr, "", "cannot read it (file is not a database)"},
      {"file that does not exist", "", "", "refused.sqlite: cannot open it (unable to open database file)"},
      {"URI libpq rejects", "CREATE TABLE t (a INT);", "postgresql://postgres@/load_refused?nosuch=1",
       "the URI postgresql://postgres@/load_refused?nosuch=1 is not one libpq accepts (invalid URI query parameter: "
       "\"nosuch\")"},
      {"URI without a user", "CREATE TABLE t (a INT);", "postgresql:///load_refused?" + socket,
       "the URI postgresql:///load_refused?" + socket + " names no user"},
      {"not a URI", "CREATE TABLE t (a INT);", "dbname=load_refused user=postgres",
       "the target dbname=load_refused user=postgres is not a PostgreSQL URI"},
      {"database that does not exist", "CREATE TABLE t (a INT);",
       "postgresql://postgres:secret@/no_such_database?" + socket + "&password=other",
       "cannot connect to postgresql://postgres:****@/no_such_database?" + socket + "&password=****"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("load-refused");
    const std::string file = folder / "refused.sqlite";
    // The null test has to come before the dereference. A schema text builds a database, nullptr
    // writes a plain text file that SQLite cannot read as one, and an empty string creates
    // nothing, so the tool meets a missing path.
    if (c.schema != nullptr && *c.schema != '\0') {
      Sqlite db(file);
      db.Exec(std::string(kGoodFirst) + c.schema);
    } else if (c.schema == nullptr) {
      std::ofstream(file) << "CREATE TABLE t (a INT);\n";
    }
    // Reset before every case, also those whose URI names another target, so the checks at the end
    // cannot see what an earlier case left.
    EmptyDatabase("load_refused");
    if (std::string(c.name) == "target that has the table") Psql("load_refused", "CREATE TABLE taken (b text)");
    const RunResult load = RunProgram({kTool, file, c.uri.empty() ? AdminUri("load_refused") : c.uri});
    EXPECT_EQ(load.exit_code, 1);
    EXPECT_EQ(load.out, "");
    EXPECT_TRUE(load.err.starts_with("talvinor-load-postgresql: ")) << load.err;
    EXPECT_NE(load.err.find(c.message), std::string::npos) << load.err;
    // The first newline has to be the last character, so the message is exactly one line.
    EXPECT_EQ(load.err.find('\n'), load.err.size() - 1) << load.err;
    // The case with a missing database gives one password in the user part of the URI and another
    // as a parameter. Neither may appear in the message, which shows asterisks in both places.
    EXPECT_EQ(load.err.find("secret"), std::string::npos) << load.err;
    EXPECT_EQ(load.err.find("other"), std::string::npos) << load.err;
    // Nothing but what was there before.
    EXPECT_EQ(Psql("load_refused",
                   "SELECT string_agg(relname, ' ' ORDER BY relname) FROM pg_class "
                   "WHERE relnamespace = 'public'::regnamespace"),
              std::string(c.name) == "target that has the table" ? "taken" : "");
    // The domains are looked up separately because they are types and the query on pg_class does
    // not list them. Zero is right also for the case with an existing table, which is made without
    // any domain.
    EXPECT_EQ(Psql("load_refused",
                   "SELECT count(*) FROM pg_type WHERE typnamespace = 'public'::regnamespace "
                   "AND typtype = 'd'"),
              "0");
  }
}

TEST(LoadPostgresql, UsageErrorsAndHelp) {
  // The URIs here are well formed, so it is the arguments that are at fault: too few, an unknown
  // option, one too many, --reader without a value and --reader with an empty one. Exit code 2
  // sets these apart from a refused load, which gives 1.
  const std::vector<std::vector<std::string>> wrong = {{kTool},
                                                       {kTool, kSample},
                                                       {kTool, "--bogus", kSample, "postgresql://u@/d"},
                                                       {kTool, kSample, "postgresql://u@/d", "extra"},
                                                       {kTool, kSample, "postgresql://u@/d", "--reader"},
                                                       {kTool, "--reader=", kSample, "postgresql://u@/d"}};
  for (const std::vector<std::string>& args : wrong) {
    const RunResult run = RunProgram(args);
    EXPECT_EQ(run.exit_code, 2) << args.size();
    EXPECT_EQ(run.out, "");
    // The newline in front of Usage requires another line before it, the one that says what was
    // wrong. Help asked for with --help starts with Usage directly and goes to standard output.
    EXPECT_NE(run.err.find("\nUsage: talvinor-load-postgresql [--reader ROLE] SQLITE_FILE POSTGRESQL_URI\n"),
              std::string::npos)
        << run.err;
  }
  const RunResult help = RunProgram({kTool, "--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: talvinor-load-postgresql [--reader ROLE] SQLITE_FILE POSTGRESQL_URI\n"));
  EXPECT_EQ(help.err, "");
}

}  // namespace
