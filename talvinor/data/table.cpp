#include "data/table.h"

#include <sqlite3.h>

#include <algorithm>

#include "base/exceptions.h"
#include "base/letter_case.h"
#include "data/format_settings.h"
#include "data/session.h"
#include "data/text_to_float.h"

namespace talvinor {

TTable::TTable(std::string name, TTableSettings settings, std::initializer_list<TField*> fields)
    : TDataSet(std::move(name), std::move(settings.DatabaseName), std::move(settings.SessionName), fields),
      table_name_(std::move(settings.TableName)),
      index_field_names_(std::move(settings.IndexFieldNames)) {
  if (settings.Session != nullptr) settings.Session->Bind(*this);
}

// The base destructor cannot reach this class's state any more.
TTable::~TTable() { Close(); }

TEngineContext TTable::EngineContext() const {
  return {"Alias: " + DatabaseName(), "Table: " + table_name_};
}

void TTable::AfterClose() noexcept {
  schema_.reset();
  order_ = {};
  field_columns_.clear();
  field_names_.clear();
  select_items_.clear();
  rowid_column_ = -1;
  found_key_.clear();
  next_phase_ = 0;
}

std::string TTable::SelectList() const {
  std::string list;
  for (const std::string& item : select_items_) {
    if (!list.empty()) list += ", ";
    list += item;
  }
  if (rowid_column_ >= 0) list += ", rowid";
  return list;
}

int TTable::SelectWidth() const noexcept {
  return static_cast<int>(select_items_.size()) + (rowid_column_ >= 0 ? 1 : 0);
}

void TTable::FetchBlob(std::size_t index, std::int64_t rowid, bool stored_as_number, TStream& stream) const {
  if (stored_as_number) {
    TDataSet::FetchBlob(index, rowid, stored_as_number, stream);
    return;
  }
  Connection().ReadBlob(schema_->Name(), field_names_[index], rowid, EngineContext(), stream);
}

std::string TTable::FetchBlob(std::size_t index, std::int64_t rowid, bool stored_as_number) const {
  if (!stored_as_number) return Connection().ReadBlob(schema_->Name(), field_names_[index], rowid, EngineContext());
  // A number in a blob column: its bytes as the engine writes it.
  TStatement single = Connection().Prepare(
      "SELECT " + field_columns_[index] + " FROM " + schema_->QuotedName() + " WHERE rowid = ?1", EngineContext());
  single.BindInteger(1, rowid);
  if (!single.Step()) return {};
  return std::string(single.ColumnBlob(0));
}

TStatement TTable::OpenCursor(const TConnection& connection) {
  const TEngineContext context = EngineContext();
  schema_.emplace(connection, table_name_, context);
  const TIndexInfo* index = nullptr;
  if (!index_field_names_.empty()) {
    index = IndexForFields(*schema_, index_field_names_);
    if (index == nullptr) Fail("No index for fields '" + index_field_names_ + "'");
  }
  order_ = OrderOf(*schema_, index);

  // The statement itself tells the columns it reads and their declared
  // types: declared fields are read under their own names, and without them
  // every column is read. Only a field that the statement cannot place sends
  // for the table's column list, to say which and why.
  const std::vector<TField*>& declared = DeclaredFields();
  // A blob field of a rowid table is read as its typeof() and the row's
  // rowid: the engine then leaves its bytes on their pages until a page
  // asks for them.
  std::vector<bool> deferred(declared.size(), false);
  const bool has_blob = std::any_of(declared.begin(), declared.end(), [](const TField* field) {
    return FieldGroup(field->DataType()) == TFieldGroup::kBlob;
  });
  const bool defer = has_blob && !schema_->WithoutRowid();
  std::string list = "*";
  if (!declared.empty()) {
    for (std::size_t i = 0; i < declared.size(); ++i) {
      field_columns_.push_back(QuoteIdentifier(declared[i]->FieldName()));
      deferred[i] = defer && FieldGroup(declared[i]->DataType()) == TFieldGroup::kBlob;
      select_items_.push_back(deferred[i] ? "typeof(" + field_columns_.back() + ")" : field_columns_.back());
    }
    if (defer) rowid_column_ = static_cast<int>(declared.size());
    list = SelectList();
  }
  std::string sql = "SELECT " + list + " FROM " + schema_->QuotedName();
  if (!order_.indexed_by.empty()) sql += " INDEXED BY " + QuoteIdentifier(order_.indexed_by);
  sql += OrderByClause(order_.terms);
  std::optional<TStatement> statement;
  try {
    statement.emplace(connection.Prepare(sql, context));
  } catch (const EDBEngineError&) {
    if (!declared.empty()) BindFields(schema_->ReadColumns());
    throw;
  }

  std::vector<TColumnInfo> columns;
  bool placed = true;
  const int count = declared.empty() ? statement->ColumnCount() : static_cast<int>(declared.size());
  for (int i = 0; i < count; ++i) {
    if (declared.empty()) {
      columns.push_back({statement->ColumnName(i), statement->ColumnDeclaredType(i), i});
    } else if (deferred[static_cast<std::size_t>(i)]) {
      const std::string& name = declared[static_cast<std::size_t>(i)]->FieldName();
      std::optional<std::string> type = schema_->DeclaredType(name);
      if (!type) placed = false;
      columns.push_back({name, type.value_or(std::string()), i});
    } else {
      // A name that is no column reads as a text or as the rowid.
      std::optional<std::string> origin = statement->ColumnOriginName(i);
      if (!origin || SameText(*origin, "rowid")) placed = false;
      columns.push_back({origin.value_or(std::string()), statement->ColumnDeclaredType(i), i});
    }
  }
  if (!placed) BindFields(schema_->ReadColumns());
  BindFields(columns);
  for (const TColumnInfo& column : columns) {
    field_names_.push_back(column.name);
    if (declared.empty()) {
      field_columns_.push_back(QuoteIdentifier(column.name));
      select_items_.push_back(field_columns_.back());
    }
  }
  SetDeferredBlobs(std::move(deferred), rowid_column_);
  return std::move(*statement);
}

bool TTable::Locate(std::string_view field_name, std::int64_t key) {
  return LocateKey(field_name, Key{false, key, {}});
}

bool TTable::Locate(std::string_view field_name, std::string_view key) {
  return LocateKey(field_name, Key{true, 0, key});
}

bool TTable::LocateKey(std::string_view field_name, const Key& key) {
  RequireOpen();
  const TField& field = FieldByName(field_name);
  std::size_t position = 0;
  while (Fields()[position] != &field) ++position;
  const TIndexInfo* search_index = SearchIndex(*schema_, field_names_[position]);
  const TFieldGroup group = FieldGroup(field.DataType());
  if (group != TFieldGroup::kFloatingPoint && group != TFieldGroup::kWholeNumber && group != TFieldGroup::kText) {
    Fail("Field '" + field.FieldName() + "' cannot be searched");
  }

  // The key's value first: a text that does not read fails before the engine is asked.
  double number = 0;
  if (group != TFieldGroup::kText) {
    number = key.is_text ? TextToFloat(key.text, CurrentFormatSettings().decimal_separator,
                                       search_index != nullptr ? TFloatFailure::kVariant : TFloatFailure::kConvert)
                         : static_cast<double>(key.number);
  }

  // The found record's position in the dataset's order is selected too, so
  // that Next can go on from it.
  std::string sql = "SELECT " + SelectList();
  for (const TOrderTerm& term : order_.terms) sql += ", " + term.expression;
  sql += " FROM " + schema_->QuotedName() + " WHERE " + field_columns_[position] + " = ?1";
  if (group == TFieldGroup::kText) sql += " COLLATE BINARY";
  sql += OrderByClause(search_index != nullptr ? OrderOf(*schema_, search_index).terms : order_.terms);
  sql += " LIMIT 1";

  TStatement statement = Connection().Prepare(sql, EngineContext());
  if (group == TFieldGroup::kText) {
    statement.BindText(1, key.is_text ? std::string(key.text) : std::to_string(key.number));
  } else if (group == TFieldGroup::kWholeNumber && !key.is_text) {
    statement.BindInteger(1, key.number);
  } else {
    statement.BindFloat(1, number);
  }
  if (!statement.Step()) return false;

  std::vector<TValuePtr> found_key;
  for (std::size_t i = 0; i < order_.terms.size(); ++i) {
    found_key.push_back(statement.ColumnValue(SelectWidth() + static_cast<int>(i)));
  }
  PositionAt(std::move(statement));
  found_key_ = std::move(found_key);
  next_phase_ = 0;
  return true;
}

std::optional<TStatement> TTable::NextCursor() {
  // The records after the found one, in the dataset's order (terms t1..tm):
  // first those equal on t1..t(m-1) and after it on tm, then those equal on
  // t1..t(m-2) and after it on t(m-1), and so on: each a range of the index.
  const std::size_t count = found_key_.size();
  while (next_phase_ < count) {
    const std::size_t j = count - 1 - next_phase_++;
    const TOrderTerm& term = order_.terms[j];
    const bool after_null = sqlite3_value_type(found_key_[j].get()) == SQLITE_NULL;
    // Nulls come first in an ascending order and last in a descending one.
    if (after_null && term.descending) continue;

    std::string where;
    for (std::size_t i = 0; i < j; ++i) {
      where += order_.terms[i].Collated() + " IS ?" + std::to_string(i + 1) + " AND ";
    }
    const std::string marker = "?" + std::to_string(j + 1);
    if (after_null) {
      where += term.expression + " IS NOT NULL";
    } else if (term.descending) {
      where += "(" + term.Collated() + " < " + marker + " OR " + term.expression + " IS NULL)";
    } else {
      where += term.Collated() + " > " + marker;
    }

    std::string sql = "SELECT " + SelectList() + " FROM " + schema_->QuotedName();
    if (!order_.indexed_by.empty()) sql += " INDEXED BY " + QuoteIdentifier(order_.indexed_by);
    sql += " WHERE " + where + OrderByClause(order_.terms);
    TStatement statement = Connection().Prepare(sql, EngineContext());
    for (std::size_t i = 0; i < j; ++i) statement.BindValue(static_cast<int>(i + 1), found_key_[i].get());
    if (!after_null) statement.BindValue(static_cast<int>(j + 1), found_key_[j].get());
    return statement;
  }
  return std::nullopt;
}

}  // namespace talvinor
