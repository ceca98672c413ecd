/* The engine floor of one CGI request that reads the database: a statically
 * linked process, confined as the confined floor is, that asks the SQL engine
 * for exactly what the page asks of it and then writes the page's answer
 * with one write. It opens the database read-only (the flags and settings of
 * the program's own connection), reads it in one read transaction, runs the
 * page's statements in the page's order, steps each as many times as the
 * page does, reads every column of every row it steps, and reads the stored
 * values the page reads whole. The engine is the program's own build of it
 * (the talvinor_sqlite library of the measured build), so what a page costs
 * beyond this floor is the program's own work, not the engine's. The
 * scripts build it (bench_engine_floor in lib.sh) and link it as the program
 * is linked, in the same code order.
 *
 * Built once per case:
 *   -DENGINE_CASE='"talvinor-customerlist"'   the case, a name of the table below
 *   -DENGINE_DATABASE='"/path/dbdemos.sqlite"' the database the program reads
 *   -DENGINE_ANSWER='"/path/case.answer"'     the program's answer, taken into
 *                                             the file as the floor's own bytes
 * A case the table does not hold exits with status 2 before doing anything:
 * the page reads no database, and has no engine floor.
 *
 * Confined as the confined floor (confined_floor.h): no_new_privs and the one
 * Landlock read rule, on the database's folder, before the engine's first
 * read; the filter of seven instructions last, before the write, since it
 * allows nothing but the write and the exit. The engine's own system calls
 * therefore pass no filter.
 *
 * The engine's memory comes from an arena that the process never gives
 * back, the least an allocator can do for a process that lives one request:
 * each block is carved from the next bytes, and a free takes back only the
 * newest block. Built with -DENGINE_SYSTEM_MALLOC the engine uses the C
 * library's malloc instead. Built with -DENGINE_UNCONFINED it confines
 * nothing, for valgrind, which cannot run under the filter. Nothing is freed
 * or closed at the end: the process ends. */
#define _GNU_SOURCE /* O_PATH and syscall, for the confinement */
#include <sqlite3.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "confined_floor.h"

#if !defined(ENGINE_CASE) || !defined(ENGINE_DATABASE) || !defined(ENGINE_ANSWER)
#error "build with -DENGINE_CASE, -DENGINE_DATABASE and -DENGINE_ANSWER (strings)"
#endif

/* The answer in the file's read-only data, as the floor's own bytes. */
__asm__(
    ".section .rodata\n"
    ".global engine_answer\n"
    "engine_answer:\n"
    ".incbin \"" ENGINE_ANSWER
    "\"\n"
    ".global engine_answer_end\n"
    "engine_answer_end:\n"
    ".previous\n");
extern const char engine_answer[];
extern const char engine_answer_end[];

/* One thing the page asks of the engine, in the page's order. */
enum Ask {
  kEnd,
  /* sqlite3_table_column_metadata of table, column (NULL: the table only). */
  kLookUp,
  /* Prepare sql, bind the number to ?1 when bound, step it steps times
   * (0: to its end), reading every column of each row. */
  kQuery,
  /* Read the stored value of table.column in the row with rowid number whole. */
  kStored,
};

struct Step {
  enum Ask ask;
  const char* text; /* the table, or the statement */
  const char* column;
  int bound;
  double number;
  int steps;
};

struct Case {
  const char* name;
  struct Step steps[16];
};

#define LOOK_UP(table, column) \
  { kLookUp, table, column, 0, 0, 0 }
#define QUERY(sql, steps) \
  { kQuery, sql, NULL, 0, 0, steps }
#define QUERY_BOUND(sql, number, steps) \
  { kQuery, sql, NULL, 1, number, steps }
#define STORED(table, column, row) \
  { kStored, table, column, 0, row, 0 }

#define END \
  { kEnd, NULL, NULL, 0, 0, 0 }

/* The customer list's table and the index it is read in. */
#define CUSTOMER_BY_COMPANY(steps)                                                                        \
  LOOK_UP("CUSTOMER", NULL), QUERY("PRAGMA index_list(\"CUSTOMER\")", 0), LOOK_UP("CUSTOMER", "Company"), \
      QUERY("PRAGMA index_xinfo(\"customer_company\")", 0),                                               \
      QUERY(                                                                                              \
          "SELECT \"CustNo\", \"Company\" FROM \"CUSTOMER\" INDEXED BY \"customer_company\" ORDER BY "    \
          "\"Company\" COLLATE \"BINARY\", \"CustNo\" COLLATE \"BINARY\", rowid",                         \
          steps)

/* The species table, its first record and the columns it reads later. */
#define SPECIES_FIELDS \
  "SELECT \"Species No\", \"Category\", \"Common_Name\", \"Species Name\", \"Length (cm)\", \"Length_In\", "
#define SPECIES_FIRST                                                                           \
  LOOK_UP("biolife", NULL), QUERY("PRAGMA index_list(\"biolife\")", 0),                         \
      QUERY("PRAGMA index_xinfo(\"sqlite_autoindex_biolife_1\")", 0),                           \
      QUERY(SPECIES_FIELDS                                                                      \
            "typeof(\"Notes\"), typeof(\"Graphic\"), rowid FROM \"biolife\" INDEXED BY "        \
            "\"sqlite_autoindex_biolife_1\" ORDER BY \"Species No\" COLLATE \"BINARY\", rowid", \
            1),                                                                                 \
      LOOK_UP("biolife", "Notes"), LOOK_UP("biolife", "Graphic")

/* A species picture: the record located by its number, then the picture. */
#define PICTURE(name, number, row)                                                            \
  {                                                                                           \
    name, {                                                                                   \
      SPECIES_FIRST,                                                                          \
          QUERY_BOUND(SPECIES_FIELDS                                                          \
                      "typeof(\"Notes\"), typeof(\"Graphic\"), rowid, \"Species No\", rowid " \
                      "FROM \"biolife\" WHERE \"Species No\" = ?1 ORDER BY \"Species No\" "   \
                      "COLLATE \"BINARY\", rowid LIMIT 1",                                    \
                      number, 1),                                                             \
          STORED("biolife", "Graphic", row), END,                                             \
    }                                                                                         \
  }

static const struct Case cases[] = {
    {"talvinor-customerlist", {CUSTOMER_BY_COMPANY(0), END}},
    {"talvinor-runquery",
     {CUSTOMER_BY_COMPANY(1), LOOK_UP("CUSTOMER", "CustNo"),
      QUERY("PRAGMA index_xinfo(\"sqlite_autoindex_customer_1\")", 0),
      QUERY_BOUND("SELECT \"CustNo\", \"Company\", \"Company\", \"CustNo\", rowid FROM \"CUSTOMER\" WHERE \"CustNo\" "
                  "= ?1 ORDER BY \"CustNo\" COLLATE \"BINARY\", rowid LIMIT 1",
                  1351, 1),
      QUERY_BOUND("SELECT *\r\nFROM ORDERS\r\nWHERE\r\n(CustNo = ?)\r\n", 1351, 21), END}},
    {"talvinor-employeelist",
     {LOOK_UP("employee", NULL), QUERY("PRAGMA index_list(\"employee\")", 0),
      QUERY("SELECT * FROM \"employee\" ORDER BY rowid", 21), END}},
    {"talvinor-biolife", {SPECIES_FIRST, STORED("biolife", "Notes", 1), END}},
    PICTURE("talvinor-getimage-pal8", 90010, 1),
    PICTURE("talvinor-getimage-rle8", 90030, 3),
    PICTURE("talvinor-getimage-rgb24", 90040, 4),
    PICTURE("talvinor-getimage-rle4", 90060, 6),
    PICTURE("talvinor-getimage-565", 90080, 8),
    PICTURE("talvinor-getimage-rgb32", 90100, 10),
    PICTURE("talvinor-getimage-core", 90120, 12),
};

#ifndef ENGINE_SYSTEM_MALLOC
/* The arena: zero pages until touched, so only what the engine uses costs
 * page faults. Every block starts with its size, for the engine's size and
 * resize calls; eight bytes keep the blocks at the alignment it needs. */
static unsigned char arena[64 << 20] __attribute__((aligned(16)));
static size_t arena_used;

static void* ArenaMalloc(int size) {
  const size_t whole = 8 + (((size_t)size + 7) & ~(size_t)7);
  if (size < 0 || whole > sizeof arena - arena_used) return NULL;
  unsigned char* block = arena + arena_used;
  arena_used += whole;
  memcpy(block, &whole, sizeof whole);
  return block + 8;
}

/* Only the newest block goes back, so that the engine's short-lived blocks,
 * freed as soon as they are made, take the same bytes again. */
static void ArenaFree(void* block) {
  if (block == NULL) return;
  size_t whole;
  memcpy(&whole, (unsigned char*)block - 8, sizeof whole);
  if ((unsigned char*)block - 8 + whole == arena + arena_used) arena_used -= whole;
}

static int ArenaSize(void* block) {
  size_t whole;
  memcpy(&whole, (unsigned char*)block - 8, sizeof whole);
  return (int)(whole - 8);
}

static void* ArenaRealloc(void* block, int size) {
  void* moved = ArenaMalloc(size);
  if (moved != NULL && block != NULL) {
    const int kept = ArenaSize(block);
    memcpy(moved, block, (size_t)(kept < size ? kept : size));
  }
  return moved;
}

static int ArenaRoundup(int size) { return (size + 7) & ~7; }
static int ArenaInit(void* data) {
  (void)data;
  return SQLITE_OK;
}
static void ArenaShutdown(void* data) { (void)data; }

static void* Allocate(size_t size) { return ArenaMalloc((int)size); }

static void UseArena(void) {
  static const sqlite3_mem_methods methods = {ArenaMalloc,  ArenaFree, ArenaRealloc,  ArenaSize,
                                              ArenaRoundup, ArenaInit, ArenaShutdown, NULL};
  sqlite3_config(SQLITE_CONFIG_MALLOC, &methods);
}
#else
static void* Allocate(size_t size) { return malloc(size); }
static void UseArena(void) {}
#endif

/* What the reads add up to, kept so that no read can be left out. */
static volatile uint64_t sink;

static void Fail(const char* what) {
  const char* message = "engine floor: the engine failed: ";
  write(STDERR_FILENO, message, strlen(message));
  write(STDERR_FILENO, what, strlen(what));
  write(STDERR_FILENO, "\n", 1);
  exit(1);
}

static void Check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK) Fail(sqlite3_errmsg(db));
}

/* Every column of the row the statement stands on, read as it is stored. */
static void ReadRow(sqlite3_stmt* statement) {
  uint64_t sum = 0;
  const int columns = sqlite3_column_count(statement);
  for (int i = 0; i < columns; ++i) {
    switch (sqlite3_column_type(statement, i)) {
      case SQLITE_INTEGER: sum += (uint64_t)sqlite3_column_int64(statement, i); break;
      case SQLITE_FLOAT: sum += (uint64_t)(int64_t)sqlite3_column_double(statement, i); break;
      case SQLITE_TEXT: {
        const unsigned char* text = sqlite3_column_text(statement, i);
        sum += (uint64_t)sqlite3_column_bytes(statement, i) + (text != NULL ? text[0] : 0);
        break;
      }
      case SQLITE_BLOB: {
        const unsigned char* bytes = sqlite3_column_blob(statement, i);
        const int size = sqlite3_column_bytes(statement, i);
        sum += (uint64_t)size + (size > 0 ? bytes[0] : 0);
        break;
      }
      default: break;
    }
  }
  sink += sum;
}

static void Query(sqlite3* db, const struct Step* step) {
  sqlite3_stmt* statement = NULL;
  Check(sqlite3_prepare_v2(db, step->text, -1, &statement, NULL), db);
  if (step->bound) Check(sqlite3_bind_double(statement, 1, step->number), db);
  for (int done = 0; step->steps == 0 || done < step->steps; ++done) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Fail(sqlite3_errmsg(db));
    ReadRow(statement);
  }
}

static void Stored(sqlite3* db, const struct Step* step) {
  sqlite3_blob* blob = NULL;
  Check(sqlite3_blob_open(db, "main", step->text, step->column, (sqlite3_int64)step->number, 0, &blob), db);
  const int size = sqlite3_blob_bytes(blob);
  unsigned char* bytes = Allocate(size > 0 ? (size_t)size : 1);
  if (bytes == NULL) Fail("out of memory");
#ifdef MADV_POPULATE_WRITE
  /* A picture's pages made present in one call, not a fault at a time
   * inside the engine's reads, as the program makes them. */
  if (size >= 32 << 10) {
    const uintptr_t first = ((uintptr_t)bytes + 4095) & ~(uintptr_t)4095;
    const uintptr_t last = ((uintptr_t)bytes + (uintptr_t)size) & ~(uintptr_t)4095;
    if (last > first) madvise((void*)first, last - first, MADV_POPULATE_WRITE);
  }
#endif
  Check(sqlite3_blob_read(blob, bytes, size, 0), db);
  sink += (uint64_t)size + (size > 0 ? bytes[size - 1] : 0);
}

static void Run(sqlite3* db, const struct Step* steps) {
  for (const struct Step* step = steps; step->ask != kEnd; ++step) {
    switch (step->ask) {
      case kLookUp:
        Check(sqlite3_table_column_metadata(db, "main", step->text, step->column, NULL, NULL, NULL, NULL, NULL), db);
        break;
      case kQuery: Query(db, step); break;
      case kStored: Stored(db, step); break;
      case kEnd: break;
    }
  }
}

/* The case's steps, or none for a case the table does not hold. */
static const struct Step* Steps(void) {
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    if (strcmp(cases[i].name, ENGINE_CASE) == 0) return cases[i].steps;
  }
  return NULL;
}

int main(void) {
  const struct Step* steps = Steps();
  if (steps == NULL) return 2;

  char folder[] = ENGINE_DATABASE;
  char* slash = strrchr(folder, '/');
  if (slash != NULL) *slash = '\0';
#ifndef ENGINE_UNCONFINED
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0) FloorRestrictFiles(slash != NULL ? folder : ".");
#endif

  UseArena();
  sqlite3* db = NULL;
  const int rc = sqlite3_open_v2(ENGINE_DATABASE, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, NULL);
  if (rc != SQLITE_OK) Fail(db != NULL ? sqlite3_errmsg(db) : "cannot open the database");
  Check(sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, NULL), db);
  Check(sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, NULL), db);
  const struct Step begin[] = {QUERY("BEGIN", 0), END};
  Run(db, begin);
  Run(db, steps);

#ifndef ENGINE_UNCONFINED
  FloorFilterCalls();
#endif
  const char* next = engine_answer;
  size_t left = (size_t)(engine_answer_end - engine_answer);
  while (left > 0) {
    const ssize_t put = write(STDOUT_FILENO, next, left);
    if (put <= 0) return 0;
    next += put;
    left -= (size_t)put;
  }
  return 0;
}
