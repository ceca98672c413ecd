#include "data/postgresql/server_cursors.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/exceptions.h"
#include "base/letter_case.h"
#include "data/internal/connection.h"
#include "data/postgresql/binary_values.h"

namespace talvinor {
namespace {

std::string_view Bytes(const PGresult* result, int row, int column) {
  return {PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column))};
}

// A double as a whole number, as a file's database converts one: toward
// zero, the ends of the range beyond them, NaN as 0.
std::int64_t WholeOfReal(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  if (value >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(value);
}

[[noreturn]] void Unreadable(const PGresult* result, int column, const TEngineContext& context) {
  ThrowEngineError("The column '" + std::string(PQfname(result, column)) + "' holds a value of a type (" +
                       std::to_string(PQftype(result, column)) + ") that cannot be read",
                   context);
}

// The value at row and column of result as a field of group reads it.
void ReadValue(const PGresult* result, int row, int column, TFieldGroup group, TFieldValue& value,
               const TEngineContext& context) {
  value.is_null = PQgetisnull(result, row, column) != 0;
  value.bytes.clear();
  if (value.is_null) return;
  const std::string_view bytes = Bytes(result, row, column);
  const auto type = static_cast<unsigned>(PQftype(result, column));
  const TServerValueKind kind = ServerValueKind(type);
  // The value as a number and as a text, whichever the field asks for.
  std::optional<double> real;
  std::optional<std::int64_t> whole;
  std::optional<std::string> text;
  switch (kind) {
    case TServerValueKind::kWhole: whole = WholeFromBinary(bytes); break;
    case TServerValueKind::kReal: real = RealFromBinary(bytes); break;
    case TServerValueKind::kDecimal:
      text = DecimalFromBinary(bytes);
      if (text) real = DecimalToDouble(*text);
      break;
    case TServerValueKind::kBool:
      if (bytes.size() == 1) whole = bytes[0] != 0 ? 1 : 0;
      break;
    case TServerValueKind::kText: text = std::string(bytes); break;
    case TServerValueKind::kDate: text = DateFromBinary(bytes); break;
    case TServerValueKind::kTime: text = TimeFromBinary(bytes); break;
    case TServerValueKind::kTimestamp: text = TimestampFromBinary(bytes); break;
    case TServerValueKind::kTid:
    case TServerValueKind::kOther: break;
  }
  if (!real && !whole && !text) Unreadable(result, column, context);
  switch (group) {
    case TFieldGroup::kFloatingPoint:
      value.real = real ? *real : whole ? static_cast<double>(*whole) : std::strtod(text->c_str(), nullptr);
      break;
    case TFieldGroup::kWholeNumber:
      value.integer = whole ? *whole : real ? WholeOfReal(*real) : std::strtoll(text->c_str(), nullptr, 10);
      break;
    default:
      if (whole) {
        value.bytes = std::to_string(*whole);
      } else if (real) {
        // A NaN reads as null, as a file's database holds it.
        if (std::isnan(*real)) {
          value.is_null = true;
        } else {
          value.bytes = RealText(*real);
        }
      } else {
        value.bytes = std::move(*text);
      }
      break;
  }
}

TServerParam ParamOf(const TServerValue& value) {
  TServerParam param;
  switch (value.kind) {
    case TServerValue::TKind::kNull: break;
    case TServerValue::TKind::kInteger: param = {kInt8Type, false, Int8ToBinary(value.integer)}; break;
    case TServerValue::TKind::kFloat: param = {kFloat8Type, false, Float8ToBinary(value.real)}; break;
    case TServerValue::TKind::kText: param = {0, false, value.text}; break;
  }
  return param;
}

// Runs the first statement of a cursor: with begun, after BEGIN and the
// mark in the same round trip (TServerLink::RunAfter).
TServerResult RunFirst(const TServerSnapshot& snapshot, const std::string& sql, const std::vector<TServerParam>& params,
                       std::string* mark, const TEngineContext& context) {
  if (mark == nullptr) return snapshot.link->Run(sql, params, snapshot.deadline, context);
  return snapshot.link->RunAfter(BeginStatement(), MarkStatement(snapshot.counted), mark, sql, params,
                                 snapshot.deadline, context);
}

// Reads the catalogue within the snapshot script begins (or the one begun),
// with the choice of mark ahead of it, into state; with with_mark, then
// the chosen mark in the same snapshot.
void ReadCatalogue(TServerState& state, std::string script, bool with_mark, TDeadline deadline,
                   const TEngineContext& context) {
  const std::size_t first = static_cast<std::size_t>(std::count(script.begin(), script.end(), ';'));
  script += std::string(MarkChoiceStatement()) + ";" + std::string(CatalogueScript());
  const std::vector<TServerResult> results = state.link->RunScript(script, deadline, context);
  if (results.size() != first + 3 || PQntuples(results[first].get()) != 1) {
    ThrowEngineError("The database server gave no catalogue", context);
  }
  state.counted = std::string_view(PQgetvalue(results[first].get(), 0, 0)) == "t";
  state.catalogue = std::make_shared<const TServerCatalogue>(results, first + 1);
  state.mark.clear();
  if (!with_mark) return;
  const std::vector<TServerResult> mark = state.link->RunScript(MarkStatement(state.counted), deadline, context);
  if (mark.size() != 1 || PQntuples(mark[0].get()) != 1) ThrowEngineError("The database server gave no mark", context);
  state.mark = PQgetvalue(mark[0].get(), 0, 0);
}

bool IsTextType(const std::string& declared) {
  const TFieldType type = ColumnTypeOf(declared).type;
  return type == ftString || type == ftMemo;
}

}  // namespace

// A cursor whose first statement runs before its dataset reads a row.
class TStartedCursor : public TServerCursor {
 public:
  // Runs the first statement; mark as for TServerLink::RunAfter.
  virtual void Start(std::string* mark) = 0;
};

namespace {

// The rows of a query's statement, all read by its one round trip.
class TQueryCursor final : public TStartedCursor {
 public:
  TQueryCursor(TServerSnapshot snapshot, std::string_view marked_sql, const std::vector<TServerValue>& values,
               TEngineContext context)
      : snapshot_(std::move(snapshot)), context_(std::move(context)) {
    params_.reserve(values.size());
    for (const TServerValue& value : values) params_.push_back(ParamOf(value));
    sql_ = snapshot_.catalogue->Rewrite(marked_sql, context_);
  }

  void Start(std::string* mark) override {
    result_ = RunFirst(snapshot_, sql_, params_, mark, context_);
    for (int i = 0; i < PQnfields(result_.get()); ++i) {
      TColumnInfo column{PQfname(result_.get(), i), "", i};
      if (const TServerTable* table = snapshot_.catalogue->TableByOid(PQftable(result_.get(), i))) {
        if (const TServerColumn* stored = table->ColumnByNumber(PQftablecol(result_.get(), i))) {
          column.declared_type = stored->declared_type;
        }
      }
      columns_.push_back(std::move(column));
    }
  }

  const std::vector<TColumnInfo>& Columns() const override { return columns_; }
  bool Deferred(int) const noexcept override { return false; }
  bool Next() override {
    if (row_ + 1 >= PQntuples(result_.get())) return false;
    ++row_;
    return true;
  }
  void Read(int column, TFieldGroup group, TFieldValue& value) const override {
    ReadValue(result_.get(), row_, column, group, value, context_);
  }
  std::optional<std::int64_t> BlobPlace(int) const override { return std::nullopt; }
  void ReadBlob(int, std::int64_t, TStream&) const override {}
  bool HasSearchIndex(int) const override { return false; }
  bool Locate(int, const TServerValue&) override { return false; }

 private:
  TServerSnapshot snapshot_;
  TEngineContext context_;
  std::string sql_;
  std::vector<TServerParam> params_;
  TServerResult result_;
  std::vector<TColumnInfo> columns_;
  int row_ = -1;
};

// One term of a table's order: a column, or the row's place for a table
// without a primary key (the order the loader inserted its rows in).
struct TServerOrderTerm {
  std::string expression;
  bool text = false;  // compared byte for byte (COLLATE "C")
  std::string Collated() const { return text ? expression + " COLLATE \"C\"" : expression; }
};

// The rows of a table in the order of an index, ties broken by the primary
// key; after a Locate, the rows that follow the found one in that order.
class TTableCursor final : public TStartedCursor {
 public:
  TTableCursor(TServerSnapshot snapshot, const TServerTable& table, const TServerIndex* index,
               const TServerTableRequest& request, TEngineContext context)
      : snapshot_(std::move(snapshot)), table_(table), context_(std::move(context)) {
    const TServerCatalogue& catalogue = *snapshot_.catalogue;
    bool any_deferred = false;
    if (request.field_names.empty()) {
      for (const TServerColumn& column : table.columns) {
        items_.push_back(&column);
        deferred_.push_back(false);
      }
    } else {
      for (std::size_t i = 0; i < request.field_names.size(); ++i) {
        const TServerColumn* column = catalogue.FindColumn(table, request.field_names[i], context_);
        items_.push_back(column);
        deferred_.push_back(column != nullptr && request.blob_fields[i]);
        any_deferred = any_deferred || deferred_.back();
      }
    }
    std::string list;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const TServerColumn* column = items_[i];
      columns_.push_back({column != nullptr ? column->name : std::string(),
                          column != nullptr ? column->declared_type : std::string(), static_cast<int>(i)});
      if (!list.empty()) list += ", ";
      if (column == nullptr) {
        list += "NULL";
      } else if (deferred_[i]) {
        list += "(" + QuoteIdentifier(column->name) + " IS NULL)";
      } else {
        list += QuoteIdentifier(column->name);
      }
    }
    terms_ = OrderOf(index);
    order_column_ = static_cast<int>(items_.size());
    for (const TServerOrderTerm& term : terms_) list += (list.empty() ? "" : ", ") + term.expression;
    place_column_ = order_column_ + static_cast<int>(terms_.size());
    if (any_deferred) list += ", ctid";
    select_ = "SELECT " + list + " FROM " + QuoteIdentifier(table.name);
    every_ = select_ + OrderBy(terms_);
  }

  const std::vector<TColumnInfo>& Columns() const override { return columns_; }
  bool Deferred(int column) const noexcept override { return deferred_[static_cast<std::size_t>(column)]; }

  void Start(std::string* mark) override {
    first_ = RunFirst(snapshot_, every_ + Limit(), {}, mark, context_);
    current_ = first_.get();
    TookChunk();
    // A first piece that is not full holds the whole table in the snapshot.
    whole_ = !more_;
    if (!whole_) later_ = std::move(first_);
    row_ = -1;
  }

  bool Next() override {
    if (row_ + 1 < PQntuples(current_)) {
      ++row_;
      return true;
    }
    // The rows come in pieces of a bounded size: after a full piece, the
    // rest are those after its last row, as after a found one.
    if (more_) {
      found_ = OrderValues(current_, PQntuples(current_) - 1);
      ranges_read_ = 0;
      more_ = false;
    }
    // After a row: first the rows equal on every term but the last and
    // after it on that one, then those equal on one term fewer, and so on.
    while (ranges_read_ < found_.size()) {
      const std::size_t j = found_.size() - 1 - ranges_read_++;
      const bool after_null = found_[j].is_null;
      std::string where;
      std::vector<TServerParam> params;
      for (std::size_t i = 0; i < j; ++i) {
        params.push_back(found_[i]);
        where += terms_[i].Collated() + " IS NOT DISTINCT FROM $" + std::to_string(params.size()) + " AND ";
      }
      if (after_null) {
        where += terms_[j].expression + " IS NOT NULL";
      } else {
        params.push_back(found_[j]);
        where += terms_[j].Collated() + " > $" + std::to_string(params.size());
      }
      TServerResult range = snapshot_.link->Run(select_ + " WHERE " + where + OrderBy(terms_) + Limit(), params,
                                                snapshot_.deadline, context_);
      if (PQntuples(range.get()) > 0) {
        later_ = std::move(range);
        current_ = later_.get();
        TookChunk();
        row_ = 0;
        return true;
      }
    }
    return false;
  }

  void Read(int column, TFieldGroup group, TFieldValue& value) const override {
    ReadValue(current_, row_, column, group, value, context_);
  }

  std::optional<std::int64_t> BlobPlace(int column) const override {
    const std::string_view is_null = Bytes(current_, row_, column);
    if (is_null.size() == 1 && is_null[0] != 0) return std::nullopt;
    return TidFromBinary(Bytes(current_, row_, place_column_));
  }

  void ReadBlob(int column, std::int64_t place, TStream& stream) const override {
    const TServerColumn* stored = items_[static_cast<std::size_t>(column)];
    const std::vector<TServerParam> params = {{kTidType, false, TidToBinary(place)}};
    const TServerResult result = snapshot_.link->Run(
        "SELECT " + QuoteIdentifier(stored->name) + " FROM " + QuoteIdentifier(table_.name) + " WHERE ctid = $1",
        params, snapshot_.deadline, context_);
    if (PQntuples(result.get()) < 1 || PQgetisnull(result.get(), 0, 0) != 0) return;
    const std::string_view bytes = Bytes(result.get(), 0, 0);
    if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
  }

  bool HasSearchIndex(int column) const override { return SearchIndex(column) != nullptr; }

  bool Locate(int column, const TServerValue& key) override {
    const TServerColumn* stored = items_[static_cast<std::size_t>(column)];
    if (stored == nullptr) return false;
    const TServerIndex* index = SearchIndex(column);
    const std::vector<TServerOrderTerm> search = index != nullptr ? OrderOf(index) : terms_;
    if (whole_ && SameOrder(search, terms_)) {
      if (const std::optional<bool> found = LocateInFirst(column, key)) return *found;
    }
    const std::vector<TServerParam> params = {ParamOf(key)};
    std::string sql = select_ + " WHERE " + QuoteIdentifier(stored->name) + " = $1" + OrderBy(search) + " LIMIT 1";
    TServerResult found = snapshot_.link->Run(sql, params, snapshot_.deadline, context_);
    if (PQntuples(found.get()) < 1) return false;
    found_ = OrderValues(found.get(), 0);
    later_ = std::move(found);
    current_ = later_.get();
    row_ = 0;
    ranges_read_ = 0;
    more_ = false;
    return true;
  }

 private:
  // A piece holds at most limit_ rows; the pieces grow, so that a long
  // table takes few round trips and a short one, or a page that shows its
  // first rows only, no more than it needs.
  static constexpr int kFirstPiece = 64;
  static constexpr int kLargestPiece = 16384;
  std::string Limit() const { return " LIMIT " + std::to_string(limit_); }
  // After a piece came: whether rows may follow it, and the next one's size.
  void TookChunk() {
    more_ = PQntuples(current_) == limit_;
    if (more_ && limit_ < kLargestPiece) limit_ *= 4;
  }
  // The order values of row of result, as parameters of the ranges after it.
  std::vector<TServerParam> OrderValues(const PGresult* result, int row) const {
    std::vector<TServerParam> values;
    for (std::size_t i = 0; i < terms_.size(); ++i) {
      const int at = order_column_ + static_cast<int>(i);
      TServerParam value;
      value.type = static_cast<unsigned>(PQftype(result, at));
      value.is_null = PQgetisnull(result, row, at) != 0;
      if (!value.is_null) value.bytes = std::string(Bytes(result, row, at));
      values.push_back(std::move(value));
    }
    return values;
  }

  // The terms of the order of index (nullptr: the primary key's), then the
  // primary key's columns it lacks, or the row's place without a primary key.
  std::vector<TServerOrderTerm> OrderOf(const TServerIndex* index) const {
    const TServerIndex* primary = nullptr;
    for (const TServerIndex& candidate : table_.indexes) {
      if (candidate.primary) primary = &candidate;
    }
    std::vector<int> numbers;
    if (index != nullptr) numbers = index->key_columns;
    if (primary != nullptr) {
      for (const int number : primary->key_columns) {
        if (std::find(numbers.begin(), numbers.end(), number) == numbers.end()) numbers.push_back(number);
      }
    }
    std::vector<TServerOrderTerm> terms;
    for (const int number : numbers) {
      const TServerColumn* column = table_.ColumnByNumber(number);
      if (column != nullptr) terms.push_back({QuoteIdentifier(column->name), IsTextType(column->declared_type)});
    }
    if (primary == nullptr) terms.push_back({"ctid", false});
    return terms;
  }

  static bool SameOrder(const std::vector<TServerOrderTerm>& a, const std::vector<TServerOrderTerm>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TServerOrderTerm& x, const TServerOrderTerm& y) {
      return x.expression == y.expression && x.text == y.text;
    });
  }

  // A Locate among the rows of a first piece that holds the whole table,
  // in the order the search's would take (the same), so the server is not
  // asked again: the first row whose value equals key as the server's "="
  // finds it. nullopt where this cannot be told here as the server would
  // tell it (a type or key this does not compare alike), for the server.
  std::optional<bool> LocateInFirst(int column, const TServerValue& key) {
    const PGresult* rows = first_.get();
    const auto type = static_cast<unsigned>(PQftype(rows, column));
    const TServerValueKind kind = ServerValueKind(type);
    const bool number_key = key.kind == TServerValue::TKind::kInteger || key.kind == TServerValue::TKind::kFloat;
    bool comparable = false;
    if (kind == TServerValueKind::kWhole || kind == TServerValueKind::kReal) {
      // The server holds NaN equal to NaN; a double comparison does not.
      comparable = number_key && !(key.kind == TServerValue::TKind::kFloat && std::isnan(key.real));
    } else if (type == kTextType || type == kVarcharType) {
      // Texts that compare byte for byte (COLLATE "C"; any deterministic
      // collation's equality is the bytes').
      comparable = key.kind == TServerValue::TKind::kText;
    }
    if (!comparable) return std::nullopt;
    for (int row = 0; row < PQntuples(rows); ++row) {
      if (PQgetisnull(rows, row, column) != 0) continue;
      const std::string_view bytes = Bytes(rows, row, column);
      bool equal = false;
      if (kind == TServerValueKind::kText) {
        equal = bytes == key.text;
      } else if (kind == TServerValueKind::kWhole && key.kind == TServerValue::TKind::kInteger) {
        equal = WholeFromBinary(bytes) == key.integer;
      } else {
        // Either side a double: both compared as doubles, as the server
        // makes a whole number one to compare it with a double.
        std::optional<double> value;
        if (kind == TServerValueKind::kReal) {
          value = RealFromBinary(bytes);
        } else if (const std::optional<std::int64_t> whole = WholeFromBinary(bytes)) {
          value = static_cast<double>(*whole);
        }
        const double wanted = key.kind == TServerValue::TKind::kFloat ? key.real : static_cast<double>(key.integer);
        equal = value && *value == wanted;
      }
      if (!equal) continue;
      // The rows after it are the rest of the piece.
      current_ = rows;
      row_ = row;
      found_.clear();
      ranges_read_ = 0;
      more_ = false;
      return true;
    }
    return false;
  }

  static std::string OrderBy(const std::vector<TServerOrderTerm>& terms) {
    std::string clause;
    for (const TServerOrderTerm& term : terms) {
      clause += clause.empty() ? " ORDER BY " : ", ";
      // A null comes first, as a file's database orders it.
      clause += term.Collated() + " NULLS FIRST";
    }
    return clause;
  }

  // The first index, the primary key included, whose first key column is
  // column's and that orders the whole table.
  const TServerIndex* SearchIndex(int column) const {
    const TServerColumn* stored = items_[static_cast<std::size_t>(column)];
    if (stored == nullptr) return nullptr;
    for (const TServerIndex& index : table_.indexes) {
      if (index.usable && !index.key_columns.empty() && index.key_columns[0] == stored->number) return &index;
    }
    return nullptr;
  }

  TServerSnapshot snapshot_;
  const TServerTable& table_;
  TEngineContext context_;
  std::vector<const TServerColumn*> items_;  // null for a declared field the table lacks
  std::vector<bool> deferred_;
  std::vector<TColumnInfo> columns_;
  std::vector<TServerOrderTerm> terms_;
  int order_column_ = 0;  // where the order's values are in the rows
  int place_column_ = 0;  // where the row's place is, when a blob is deferred
  std::string select_;
  std::string every_;
  // The rows being read: first_'s (the first piece, kept while it holds
  // the whole table) or later_'s (a range's, a found row's).
  TServerResult first_;
  TServerResult later_;
  const PGresult* current_ = nullptr;
  bool whole_ = false;
  int row_ = 0;
  // After a Locate: the found row's order values and how many ranges after it were read.
  std::vector<TServerParam> found_;
  std::size_t ranges_read_ = 0;
  int limit_ = kFirstPiece;
  bool more_ = false;  // the current piece was full: rows may follow its last
};

// The index that index_field_names selects: the first usable one whose key
// columns are exactly those (case ignored), else the first they begin.
const TServerIndex* IndexForFields(const TServerTable& table, std::string_view index_field_names) {
  std::vector<std::string_view> names;
  while (true) {
    const std::size_t semicolon = index_field_names.find(';');
    names.push_back(index_field_names.substr(0, semicolon));
    if (semicolon == std::string_view::npos) break;
    index_field_names.remove_prefix(semicolon + 1);
  }
  const auto begins_with = [&](const TServerIndex& index) {
    if (!index.usable || index.key_columns.size() < names.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const TServerColumn* column = table.ColumnByNumber(index.key_columns[i]);
      if (column == nullptr || !SameText(column->name, names[i])) return false;
    }
    return true;
  };
  for (const TServerIndex& index : table.indexes) {
    if (begins_with(index) && index.key_columns.size() == names.size()) return &index;
  }
  for (const TServerIndex& index : table.indexes) {
    if (begins_with(index)) return &index;
  }
  return nullptr;
}

}  // namespace

void OpenServerState(TServerState& state, const TServerAddress& address, bool with_mark, TDeadline& deadline,
                     const TEngineContext& context) {
  TServerState opened;
  opened.link = std::make_shared<TServerLink>(address, context);
  // A host that hung took its connect_timeout (twice for prefer-standby:
  // libpq looks for a standby, then for any server); the statements get
  // their whole time on the server that answered.
  deadline = std::chrono::steady_clock::now() + std::chrono::seconds(StatementSeconds());
  ReadCatalogue(opened, std::string(BeginStatement()) + ";", with_mark, deadline, context);
  state = std::move(opened);
}

void TServerSession::Begin(const TEngineContext& context) {
  TServerState& state = *state_;
  state.begin_pending = false;
  std::vector<TServerResult> results;
  try {
    results = state.link->RunScript(std::string(BeginStatement()) + ";" + std::string(MarkStatement(state.counted)),
                                    deadline_, context);
  } catch (const EDBEngineError&) {
    // A connection that the server closed (a restart, a failover) before
    // the request read anything, or whose mark can no longer be read (the
    // count's table dropped), is opened anew; one that did not answer in
    // time fails the request.
    if (state.link->TimedOut()) throw;
    OpenServerState(state, *address_, true, deadline_, context);
    return;
  }
  if (results.size() != 2 || PQntuples(results[1].get()) != 1) {
    ThrowEngineError("The database server gave no mark", context);
  }
  const std::string mark = PQgetvalue(results[1].get(), 0, 0);
  if (mark != state.mark) Reload(false, context);
}

// The catalogue and the choice of mark read anew, and the chosen mark: the
// one read at the request's start may be of the other kind.
void TServerSession::Reload(bool aborted, const TEngineContext& context) {
  ReadCatalogue(*state_, aborted ? "ROLLBACK;" + std::string(BeginStatement()) + ";" : std::string(), true, deadline_,
                context);
}

std::unique_ptr<TServerCursor> TServerSession::StartNow(TMake make, const void* what, const TEngineContext& context) {
  std::unique_ptr<TStartedCursor> cursor = make(what, Snapshot(), context);
  if (cursor) cursor->Start(nullptr);
  return cursor;
}

// The request's first statement goes with BEGIN and the mark, made from the
// kept catalogue; when the mark shows another schema (or another server),
// the catalogue is read anew and the statement made and run again, in the
// same snapshot when it ran, in a new one when it failed (nothing had been
// read from it yet). A failure that the kept catalogue gives (a table it
// does not hold) waits for the mark too.
std::unique_ptr<TServerCursor> TServerSession::Open(TMake make, const void* what, const TEngineContext& context) {
  TServerState& state = *state_;
  if (!state.begin_pending) return StartNow(make, what, context);
  std::unique_ptr<TStartedCursor> cursor;
  try {
    cursor = make(what, Snapshot(), context);
  } catch (const EDBEngineError&) {
  }
  if (!cursor) {
    Begin(context);
    return StartNow(make, what, context);
  }
  std::string mark;
  try {
    cursor->Start(&mark);
  } catch (const EDBEngineError&) {
    state.begin_pending = false;
    if (mark.empty()) {
      // Nothing was read: BEGIN or the mark failed, or the connection broke.
      if (state.link->TimedOut()) throw;
      OpenServerState(state, *address_, true, deadline_, context);
      return StartNow(make, what, context);
    }
    if (mark == state.mark) throw;
    Reload(true, context);
    return StartNow(make, what, context);
  }
  state.begin_pending = false;
  if (mark == state.mark) return cursor;
  Reload(false, context);
  return StartNow(make, what, context);
}

namespace {

std::unique_ptr<TStartedCursor> MakeTableCursor(const void* what, const TServerSnapshot& snapshot,
                                                const TEngineContext& context) {
  const auto& request = *static_cast<const TServerTableRequest*>(what);
  const TServerTable* table = snapshot.catalogue->FindTable(request.table_name, context);
  if (table == nullptr || !table->is_table) ThrowEngineError("Table does not exist", context);
  const TServerIndex* index = nullptr;
  if (!request.index_field_names.empty()) {
    index = IndexForFields(*table, request.index_field_names);
    if (index == nullptr) return nullptr;
  }
  return std::make_unique<TTableCursor>(snapshot, *table, index, request, context);
}

struct TQueryText {
  std::string_view sql;
  const std::vector<TServerValue>& params;
};

std::unique_ptr<TStartedCursor> MakeQueryCursor(const void* what, const TServerSnapshot& snapshot,
                                                const TEngineContext& context) {
  const auto& query = *static_cast<const TQueryText*>(what);
  return std::make_unique<TQueryCursor>(snapshot, query.sql, query.params, context);
}

}  // namespace

std::unique_ptr<TServerCursor> TServerSession::OpenTable(const TServerTableRequest& request,
                                                         const TEngineContext& context) {
  return Open(MakeTableCursor, &request, context);
}

std::unique_ptr<TServerCursor> TServerSession::OpenQuery(std::string_view marked_sql,
                                                         const std::vector<TServerValue>& params,
                                                         const TEngineContext& context) {
  const TQueryText query{marked_sql, params};
  return Open(MakeQueryCursor, &query, context);
}

}  // namespace talvinor
