#include "data/table.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "base/exceptions.h"
#include "base/letter_case.h"
#include "data/format_settings.h"
#include "data/internal/dataset_reader.h"
#include "data/internal/kept_state.h"
#include "data/internal/table_query.h"
#include "data/internal/table_schema.h"
#include "data/internal/text_to_float.h"
#include "data/session.h"

namespace talvinor {

// How a table reads its records: in the order its schema gives, by the
// statements of its plan, and after a Locate by the ranges of the order that
// follow the found record.
class TTableReader final : public TDataSetReader {
 public:
  explicit TTableReader(TTable& table) noexcept : TDataSetReader(table), table_(table) {}

  TEngineContext EngineContext() const override;
  void ReadStoredBlob(std::size_t index, const TStoredBlob& blob, TStream& stream) const override;

  struct Key {
    bool is_text = false;
    std::int64_t number = 0;
    std::string_view text;
  };
  // TTable::Locate.
  bool Locate(std::string_view field_name, const Key& key);

 private:
  TStatement OpenCursor(const TSessionConnection& connection) override;
  std::unique_ptr<TServerCursor> OpenServerCursor(TServerConnection& server) override;
  std::optional<TStatement> NextCursor() override;
  void AfterClose() noexcept override;

  // The steps of OpenCursor: a plan made anew (MakePlan) or taken as kept.
  TStatement MakePlan(const TSessionConnection& connection, const TEngineContext& context);
  void ReadSchema();
  void PlanReads();
  TStatement PrepareCursor(const TSessionConnection& connection, const TEngineContext& context);
  void PlaceColumns(const TStatement& statement);
  // The search of the field at position for Locate, made on first use and
  // kept in the plan.
  const TTablePlan::TSearch& Search(std::size_t position, const TField& field);

  TTable& table_;
  // While open: what the engine stores about the table (the kept state's
  // when the connection is kept, else own_schema_), the plan of its
  // statements (kept with a kept schema, else its own) and, after a Locate,
  // the order values of the found record and how many of the ranges after
  // it (NextCursor) have been read.
  TTableSchema* schema_ = nullptr;
  std::optional<TTableSchema> own_schema_;
  TTablePlan* plan_ = nullptr;  // kept_plan_ or own_plan_
  std::shared_ptr<TTablePlan> kept_plan_;
  std::optional<TTablePlan> own_plan_;
  std::vector<TValuePtr> found_key_;
  std::size_t ranges_read_ = 0;
};

TTable::TTable(std::string name, TTableSettings settings, std::initializer_list<TField*> fields)
    : TDataSet(std::move(name), std::move(settings.DatabaseName), std::move(settings.SessionName), fields),
      table_name_(std::move(settings.TableName)),
      index_field_names_(std::move(settings.IndexFieldNames)) {
  auto reader = std::make_unique<TTableReader>(*this);
  reader_ = reader.get();
  SetReader(std::move(reader));
  if (settings.Session != nullptr) settings.Session->Bind(*this);
}

// The base destructor cannot reach this class's state any more.
TTable::~TTable() { Close(); }

bool TTable::Locate(std::string_view field_name, std::int64_t key) {
  return reader_->Locate(field_name, TTableReader::Key{false, key, {}});
}

bool TTable::Locate(std::string_view field_name, std::string_view key) {
  return reader_->Locate(field_name, TTableReader::Key{true, 0, key});
}

TEngineContext TTableReader::EngineContext() const {
  return {"Alias: " + table_.DatabaseName(), "Table: " + table_.TableName()};
}

void TTableReader::AfterClose() noexcept {
  schema_ = nullptr;
  own_schema_.reset();
  plan_ = nullptr;
  kept_plan_.reset();
  own_plan_.reset();
  found_key_.clear();
  ranges_read_ = 0;
}

void TTableReader::ReadStoredBlob(std::size_t index, const TStoredBlob& blob, TStream& stream) const {
  const TFieldRead& read = plan_->reads[index];
  if (!blob.number) {
    Connection().connection->ReadBlob(schema_->Name(), read.column, blob.rowid, EngineContext(), stream);
    return;
  }
  // A number in a blob column: its bytes as the engine writes it.
  TStatement single = Connection().Prepare(
      "SELECT " + read.quoted + " FROM " + plan_->query.table + " WHERE rowid = ?1", EngineContext());
  single.BindInteger(1, blob.rowid);
  if (!single.Step()) return;
  const std::string_view bytes = single.ColumnBlob(0);
  if (!bytes.empty()) stream.Write(bytes.data(), bytes.size());
}

TStatement TTableReader::OpenCursor(const TSessionConnection& connection) {
  const TEngineContext context = EngineContext();
  if (connection.kept == nullptr) {
    schema_ = &own_schema_.emplace(*connection.connection, table_.TableName(), context);
    plan_ = &own_plan_.emplace();
    return MakePlan(connection, context);
  }
  schema_ = &connection.kept->TableSchema(*connection.connection, table_.TableName(), context);
  std::string key = TablePlanKey(table_.IndexFieldNames(), DeclaredFields());
  kept_plan_ = schema_->KeptPlan(key);
  if (!kept_plan_) {
    kept_plan_ = std::make_shared<TTablePlan>();
    kept_plan_->key = std::move(key);
    plan_ = kept_plan_.get();
    TStatement statement = MakePlan(connection, context);
    schema_->KeepPlan(kept_plan_);
    return statement;
  }
  plan_ = kept_plan_.get();
  // The plan of an open that succeeded on this schema with these fields:
  // they bind and are placed as they were then.
  TStatement statement = connection.Prepare(plan_->every, context);
  if (DeclaredFields().empty()) BindFields(plan_->columns);
  PlaceFieldsAt(plan_->places, plan_->rowid_column);
  return statement;
}

std::unique_ptr<TServerCursor> TTableReader::OpenServerCursor(TServerConnection& server) {
  TServerTableRequest request;
  request.table_name = table_.TableName();
  request.index_field_names = table_.IndexFieldNames();
  for (const TField* field : DeclaredFields()) {
    request.field_names.push_back(field->FieldName());
    request.blob_fields.push_back(FieldGroup(field->DataType()) == TFieldGroup::kBlob);
  }
  std::unique_ptr<TServerCursor> cursor = server.OpenTable(request, EngineContext());
  if (!cursor) Fail("No index for fields '" + table_.IndexFieldNames() + "'");
  return cursor;
}

TStatement TTableReader::MakePlan(const TSessionConnection& connection, const TEngineContext& context) {
  ReadSchema();
  PlanReads();
  TStatement statement = PrepareCursor(connection, context);
  PlaceColumns(statement);
  return statement;
}

// The order of the index on IndexFieldNames or the table's own.
void TTableReader::ReadSchema() {
  const TIndexInfo* index = nullptr;
  const std::string& index_field_names = table_.IndexFieldNames();
  if (!index_field_names.empty()) {
    index = IndexForFields(*schema_, index_field_names);
    if (index == nullptr) Fail("No index for fields '" + index_field_names + "'");
  }
  plan_->query.table = schema_->QuotedName();
  plan_->query.order = OrderOf(*schema_, index);
}

// Declared fields are read under their own names; without them every column
// is read (PlaceColumns makes their reads). A blob field of a rowid table is
// read as its typeof() and the row's rowid: the engine then leaves its bytes
// on their pages until a page asks for them.
void TTableReader::PlanReads() {
  const std::vector<TField*>& declared = DeclaredFields();
  const bool has_blob = std::any_of(declared.begin(), declared.end(), [](const TField* field) {
    return FieldGroup(field->DataType()) == TFieldGroup::kBlob;
  });
  const bool defer = has_blob && !schema_->WithoutRowid();
  TTablePlan& plan = *plan_;
  plan.reads.reserve(declared.size());
  plan.query.items.reserve(declared.size());
  for (const TField* field : declared) {
    TFieldRead read;
    read.quoted = QuoteIdentifier(field->FieldName());
    read.deferred = defer && FieldGroup(field->DataType()) == TFieldGroup::kBlob;
    plan.query.items.push_back(read.deferred ? "typeof(" + read.quoted + ")" : read.quoted);
    plan.reads.push_back(std::move(read));
  }
  plan.query.with_rowid = defer;
}

// The engine's refusal of a declared field is told as the field that does
// not fit, read from the table's column list.
TStatement TTableReader::PrepareCursor(const TSessionConnection& connection, const TEngineContext& context) {
  try {
    plan_->every = plan_->query.Every();
    return connection.Prepare(plan_->every, context);
  } catch (const EDBEngineError&) {
    if (!DeclaredFields().empty()) BindFields(schema_->ReadColumns());
    throw;
  }
}

// The statement itself tells the columns it reads and their declared types.
// Only a field that it cannot place sends for the table's column list, to
// say which and why.
void TTableReader::PlaceColumns(const TStatement& statement) {
  const bool declared = !DeclaredFields().empty();
  TTablePlan& plan = *plan_;
  std::vector<TColumnInfo>& columns = plan.columns;
  bool placed = true;
  const int count = declared ? static_cast<int>(plan.reads.size()) : statement.ColumnCount();
  for (int i = 0; i < count; ++i) {
    if (!declared) {
      columns.push_back({statement.ColumnName(i), statement.ColumnDeclaredType(i), i});
    } else if (plan.reads[static_cast<std::size_t>(i)].deferred) {
      const std::string& name = DeclaredFields()[static_cast<std::size_t>(i)]->FieldName();
      std::optional<std::string> type = schema_->DeclaredType(name);
      if (!type) placed = false;
      columns.push_back({name, type.value_or(std::string()), i});
    } else {
      // A name that is no column reads as a text or as the rowid.
      std::optional<std::string> origin = statement.ColumnOriginName(i);
      if (!origin || SameText(*origin, "rowid")) placed = false;
      columns.push_back({origin.value_or(std::string()), statement.ColumnDeclaredType(i), i});
    }
  }
  if (!placed) BindFields(schema_->ReadColumns());
  // A kept plan's columns carry their kinds for the opens that take it.
  if (kept_plan_) {
    for (TColumnInfo& column : columns) column.type = ColumnTypeOf(column.declared_type);
  }
  BindFields(columns);
  plan.places.reserve(columns.size());
  plan.reads.reserve(columns.size());
  plan.query.items.reserve(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (!declared) {
      plan.reads.push_back({columns[i].name, QuoteIdentifier(columns[i].name), false});
      plan.query.items.push_back(plan.reads.back().quoted);
    }
    plan.reads[i].column = columns[i].name;
    plan.places.push_back({static_cast<int>(i), plan.reads[i].deferred});
  }
  plan.rowid_column = plan.query.with_rowid ? static_cast<int>(plan.reads.size()) : -1;
  PlaceFieldsAt(plan.places, plan.rowid_column);
}

const TTablePlan::TSearch& TTableReader::Search(std::size_t position, const TField& field) {
  for (const TTablePlan::TSearch& search : plan_->searches) {
    if (search.position == position) return search;
  }
  const TFieldRead& read = plan_->reads[position];
  const TIndexInfo* search_index = SearchIndex(*schema_, read.column);
  // The found record's position in the dataset's order is selected too, so
  // that Next can go on from it.
  const TTableQuery& query = plan_->query;
  TTablePlan::TSearch search;
  search.position = position;
  search.has_index = search_index != nullptr;
  search.sql = query.First(read.quoted, FieldGroup(field.DataType()) == TFieldGroup::kText,
                           search_index != nullptr ? OrderOf(*schema_, search_index).terms : query.order.terms);
  plan_->searches.push_back(std::move(search));
  return plan_->searches.back();
}

bool TTableReader::Locate(std::string_view field_name, const Key& key) {
  RequireOpen();
  const TField& field = table_.FieldByName(field_name);
  std::size_t position = 0;
  while (table_.Fields()[position] != &field) ++position;
  const TFieldGroup group = FieldGroup(field.DataType());
  if (group != TFieldGroup::kFloatingPoint && group != TFieldGroup::kWholeNumber && group != TFieldGroup::kText) {
    Fail("Field '" + field.FieldName() + "' cannot be searched");
  }
  TServerCursor* server = ServerCursor();
  const TTablePlan::TSearch* search = server != nullptr ? nullptr : &Search(position, field);
  const bool has_index = server != nullptr ? server->HasSearchIndex(static_cast<int>(position)) : search->has_index;

  // The key's value first: a text that does not read fails before the engine is asked.
  double number = 0;
  if (group != TFieldGroup::kText) {
    number = key.is_text ? TextToFloat(key.text, CurrentFormatSettings().decimal_separator,
                                       has_index ? TFloatFailure::kVariant : TFloatFailure::kConvert)
                         : static_cast<double>(key.number);
  }
  if (server != nullptr) {
    TServerValue value;
    if (group == TFieldGroup::kText) {
      value.kind = TServerValue::TKind::kText;
      value.text = key.is_text ? std::string(key.text) : std::to_string(key.number);
    } else if (group == TFieldGroup::kWholeNumber && !key.is_text) {
      value.kind = TServerValue::TKind::kInteger;
      value.integer = key.number;
    } else {
      value.kind = TServerValue::TKind::kFloat;
      value.real = number;
    }
    if (!server->Locate(static_cast<int>(position), value)) return false;
    PositionAtServerRow();
    return true;
  }

  TStatement statement = Connection().Prepare(search->sql, EngineContext());
  if (group == TFieldGroup::kText) {
    statement.BindText(1, key.is_text ? std::string(key.text) : std::to_string(key.number));
  } else if (group == TFieldGroup::kWholeNumber && !key.is_text) {
    statement.BindInteger(1, key.number);
  } else {
    statement.BindFloat(1, number);
  }
  if (!statement.Step()) return false;

  const TTableQuery& query = plan_->query;
  std::vector<TValuePtr> found_key;
  for (std::size_t i = 0; i < query.order.terms.size(); ++i) {
    found_key.push_back(statement.ColumnValue(query.Width() + static_cast<int>(i)));
  }
  PositionAt(std::move(statement));
  found_key_ = std::move(found_key);
  ranges_read_ = 0;
  return true;
}

std::optional<TStatement> TTableReader::NextCursor() {
  // The records after the found one, in the dataset's order (terms t1..tm):
  // first those equal on t1..t(m-1) and after it on tm, then those equal on
  // t1..t(m-2) and after it on t(m-1), and so on: each a range of the index.
  const std::size_t count = found_key_.size();
  while (ranges_read_ < count) {
    const std::size_t j = count - 1 - ranges_read_++;
    const bool after_null = sqlite3_value_type(found_key_[j].get()) == SQLITE_NULL;
    // Nulls come first in an ascending order and last in a descending one.
    if (after_null && plan_->query.order.terms[j].descending) continue;
    TStatement statement = Connection().Prepare(plan_->query.After(j, after_null), EngineContext());
    for (std::size_t i = 0; i < j; ++i) statement.BindValue(static_cast<int>(i + 1), found_key_[i].get());
    if (!after_null) statement.BindValue(static_cast<int>(j + 1), found_key_[j].get());
    return statement;
  }
  return std::nullopt;
}

}  // namespace talvinor
