#include "data/query.h"

#include "base/exceptions.h"
#include "base/join_lines.h"
#include "base/letter_case.h"
#include "data/format_settings.h"
#include "data/internal/dataset_reader.h"
#include "data/internal/kept_state.h"
#include "data/internal/query_plan.h"
#include "data/internal/sql_params.h"
#include "data/internal/text_to_float.h"
#include "data/session.h"

namespace talvinor {
namespace {

// How a query reads its records: one statement of its text, its parameters
// bound, its plan kept with a kept connection.
class TQueryReader final : public TDataSetReader {
 public:
  explicit TQueryReader(TQuery& query) noexcept : TDataSetReader(query), query_(query) {}

 private:
  TStatement OpenCursor(const TSessionConnection& connection) override;
  std::unique_ptr<TServerCursor> OpenServerCursor(TServerConnection& server) override;

  TQuery& query_;
};

}  // namespace

// Returns a reference, so the empty text for null has to be a static that outlives the call.
const std::string& TParam::Text() const noexcept {
  static const std::string kEmpty;
  return value_ ? *value_ : kEmpty;
}

TQuery::TQuery(std::string name, TQuerySettings settings, std::initializer_list<TField*> fields)
    : TDataSet(std::move(name), std::move(settings.DatabaseName), std::move(settings.SessionName), fields),
      sql_(std::move(settings.SQL)),
      params_(std::move(settings.ParamData)) {
  SetReader(std::make_unique<TQueryReader>(*this));
  if (settings.Session != nullptr) settings.Session->Bind(*this);
}

// Closed here while this class's members still exist; once the base destructor runs, virtual calls
// no longer reach this class.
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

// The parameters are converted as for a file's database; the server binds
// them by position.
std::unique_ptr<TServerCursor> TQueryReader::OpenServerCursor(TServerConnection& server) {
  const TMarkedStatement marked = MarkParameters(query_.SQLText());
  std::vector<TServerValue> values;
  values.reserve(marked.names.size());
  for (const std::string& name : marked.names) {
    const TParam& param = query_.ParamByName(name);
    const TFieldGroup group = FieldGroup(param.DataType());
    TServerValue value;
    if (param.IsNull()) {
      value.kind = TServerValue::TKind::kNull;
    } else if (group == TFieldGroup::kFloatingPoint || group == TFieldGroup::kWholeNumber) {
      value.kind = TServerValue::TKind::kFloat;
      value.real = TextToFloat(param.Text(), CurrentFormatSettings().decimal_separator, TFloatFailure::kVariant);
    } else {
      value.kind = TServerValue::TKind::kText;
      value.text = param.Text();
    }
    values.push_back(std::move(value));
  }
  return server.OpenQuery(marked.sql, values, EngineContext());
}

TStatement TQueryReader::OpenCursor(const TSessionConnection& connection) {
  std::string text = query_.SQLText();
  const bool keeps = connection.kept != nullptr;
  // A kept plan, or one made now: shared when it is to be kept, else local.
  std::shared_ptr<TQueryPlan> kept = keeps ? connection.kept->QueryPlan(text) : nullptr;
  const bool made = !kept;
  std::optional<TQueryPlan> own;
  if (made && keeps) kept = std::make_shared<TQueryPlan>();
  TQueryPlan& plan = kept ? *kept : own.emplace();
  if (made) {
    plan.marked = MarkParameters(text);
    plan.key = std::move(text);
  }
  TStatement statement = connection.Prepare(plan.marked.sql, EngineContext());

  const std::vector<std::string>& names = plan.marked.names;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const TParam& param = query_.ParamByName(names[i]);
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

  if (made) {
    for (int i = 0; i < statement.ColumnCount(); ++i) {
      TColumnInfo column{statement.ColumnName(i), statement.ColumnDeclaredType(i), i};
      if (keeps) column.type = ColumnTypeOf(column.declared_type);
      plan.columns.push_back(std::move(column));
    }
    // Kept once the statement prepared: the same text prepares alike on this schema.
    if (keeps) connection.kept->KeepQueryPlan(kept);
  }
  std::vector<TFieldPlace> places;
  for (std::size_t position : BindFields(plan.columns)) places.push_back({static_cast<int>(position), false});
  PlaceFields(std::move(places), -1);
  return statement;
}

}  // namespace talvinor
