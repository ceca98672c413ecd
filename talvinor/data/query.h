#pragma once
// An SQL statement with named parameters, read as a dataset.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset.h"
#include "data/field_type.h"

namespace talvinor {

enum TParamType { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };

// A parameter of a query: its declaration and its value, null until set.
class TParam {
 public:
  TParam(std::string name, TFieldType data_type, TParamType param_type = ptUnknown)
      : name_(std::move(name)), data_type_(data_type), param_type_(param_type) {}

  const std::string& Name() const noexcept { return name_; }
  TFieldType DataType() const noexcept { return data_type_; }
  TParamType ParamType() const noexcept { return param_type_; }

  // The value becomes text unchanged; it is converted to DataType when the
  // query opens.
  void SetText(std::string text) { value_ = std::move(text); }
  void Clear() noexcept { value_.reset(); }
  bool IsNull() const noexcept { return !value_; }
  // The text set, "" for null.
  const std::string& Text() const noexcept;

 private:
  std::string name_;
  TFieldType data_type_;
  TParamType param_type_;
  std::optional<std::string> value_;
};

struct TQuerySettings {
  std::string DatabaseName = {};
  std::string SessionName = {};
  // The session the dataset joins as it is made (TSession::Bind), which takes
  // SessionName from it; null: none until one binds it. Borrowed: a session
  // that ends first unbinds it.
  TSession* Session = nullptr;
  // The statement's lines; its text is each line followed by CR LF.
  std::vector<std::string> SQL = {};
  std::vector<TParam> ParamData = {};
};

// A query of the alias DatabaseName, its records in the order the engine
// delivers them. ":Name" in the statement marks parameter Name; the engine
// receives a positional marker there and the value bound to it, never spliced
// into the text. Engine failures end with the context line "Alias: <DatabaseName>".
// Opening converts each parameter to its DataType: a numeric kind by
// TextToFloat with the EVariantError messages, null staying null; any other
// kind is bound as text. A marker naming no parameter throws "<name>:
// Parameter '<p>' not found".
class TQuery : public TDataSet {
 public:
  // fields are the declared fields in their order (owned by the caller).
  TQuery(std::string name, TQuerySettings settings, std::initializer_list<TField*> fields = {});
  ~TQuery() override;

  const std::vector<std::string>& SQL() const noexcept { return sql_; }
  void SetSQL(std::vector<std::string> lines) { sql_ = std::move(lines); }
  // The statement's text: every line followed by CR LF.
  std::string SQLText() const;
  std::vector<TParam>& Params() noexcept { return params_; }

  // The parameter named name (case ignored), nullptr when there is none.
  TParam* FindParam(std::string_view name) noexcept;
  // The same, throwing EDatabaseError "<name>: Parameter '<p>' not found".
  TParam& ParamByName(std::string_view name);
  // Sets the parameter named name to text (ParamByName, then SetText).
  void SetParamText(std::string_view name, std::string text);

 private:
  std::vector<std::string> sql_;
  std::vector<TParam> params_;
};

}  // namespace talvinor
