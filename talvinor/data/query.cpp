#include "data/query.h"

#include "base/exceptions.h"
#include "base/join_lines.h"
#include "base/letter_case.h"
#include "data/format_settings.h"
#include "data/session.h"
#include "data/sql_params.h"
#include "data/text_to_float.h"

namespace talvinor {

const std::string& TParam::Text() const noexcept {
  static const std::string kEmpty;
  return value_ ? *value_ : kEmpty;
}

TQuery::TQuery(std::string name, TQuerySettings settings, std::initializer_list<TField*> fields)
    : TDataSet(std::move(name), std::move(settings.DatabaseName), std::move(settings.SessionName), fields),
      sql_(std::move(settings.SQL)),
      params_(std::move(settings.ParamData)) {
  if (settings.Session != nullptr) settings.Session->Bind(*this);
}

TQuery::~TQuery() { Close(); }

std::string TQuery::SQLText() const { return JoinLines(sql_); }

TParam* TQuery::FindParam(std::string_view name) noexcept {
  for (TParam& param : params_) {
    if (SameText(param.Name(), name)) return &param;
  }
  return nullptr;
}

TParam& TQuery::ParamByName(std::string_view name) {
  TParam* param = FindParam(name);
  if (param == nullptr) Fail("Parameter '" + std::string(name) + "' not found");
  return *param;
}

void TQuery::SetParamText(std::string_view name, std::string text) { ParamByName(name).SetText(std::move(text)); }

TEngineContext TQuery::EngineContext() const { return {"Alias: " + DatabaseName()}; }

TStatement TQuery::OpenCursor(const TConnection& connection) {
  const TMarkedStatement marked = MarkParameters(SQLText());
  TStatement statement = connection.Prepare(marked.sql, EngineContext());

  for (std::size_t i = 0; i < marked.names.size(); ++i) {
    const TParam& param = ParamByName(marked.names[i]);
    const int index = static_cast<int>(i + 1);
    const TFieldGroup group = FieldGroup(param.DataType());
    if (param.IsNull()) {
      statement.BindNull(index);
    } else if (group == TFieldGroup::kFloatingPoint || group == TFieldGroup::kWholeNumber) {
      statement.BindFloat(
          index, TextToFloat(param.Text(), CurrentFormatSettings().decimal_separator, TFloatFailure::kVariant));
    } else {
      statement.BindText(index, param.Text());
    }
  }

  std::vector<TColumnInfo> columns;
  for (int i = 0; i < statement.ColumnCount(); ++i) {
    columns.push_back({statement.ColumnName(i), statement.ColumnDeclaredType(i), i});
  }
  std::vector<TFieldPlace> places;
  for (std::size_t position : BindFields(columns)) places.push_back({static_cast<int>(position), false});
  PlaceFields(std::move(places), -1);
  return statement;
}

}  // namespace talvinor
