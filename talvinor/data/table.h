#pragma once
// A stored table read as a dataset, in index or primary-key order.
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset.h"
#include "data/internal/table_query.h"

namespace talvinor {

struct TTableSettings {
  std::string DatabaseName = {};
  std::string SessionName = {};
  // The session the dataset joins as it is made (TSession::Bind), which takes
  // SessionName from it; null: none until one binds it. Borrowed: a session
  // that ends first unbinds it.
  TSession* Session = nullptr;
  // As written; a trailing ".db" is dropped and the rest matched against the
  // stored tables without regard to case.
  std::string TableName = {};
  // Field names joined by ";": the records are read in the order of the
  // index on them. Empty: the table's own order (primary key, else rowid).
  std::string IndexFieldNames = {};
};

// A table of the alias DatabaseName. Engine failures end with the context
// lines "Alias: <DatabaseName>" and "Table: <TableName>".
class TTable : public TDataSet {
 public:
  // fields are the declared fields in their order (owned by the caller).
  TTable(std::string name, TTableSettings settings, std::initializer_list<TField*> fields = {});
  ~TTable() override;

  const std::string& TableName() const noexcept { return table_name_; }
  void SetTableName(std::string table_name) { table_name_ = std::move(table_name); }
  const std::string& IndexFieldNames() const noexcept { return index_field_names_; }
  void SetIndexFieldNames(std::string names) { index_field_names_ = std::move(names); }

  // Makes the first record whose field equals key current and returns true;
  // false when none does (the current record is then unsettled). "First" is
  // in the order of an index whose first field is the key field, when the
  // table has one, else in the dataset's order; Next goes on from the found
  // record in the dataset's order. Null matches no key; text compares with
  // letter case counting.
  // A text key of a numeric field is read by TextToFloat, failing with the
  // EVariantError messages when such an index exists and with the
  // EConvertError message otherwise. Throws EDatabaseError "<name>: Field
  // '<f>' not found" for an unknown field, and when the dataset is closed.
  bool Locate(std::string_view field_name, std::int64_t key);
  bool Locate(std::string_view field_name, std::string_view key);

 protected:
  TEngineContext EngineContext() const override;
  TStatement OpenCursor(const TConnection& connection) override;
  std::optional<TStatement> NextCursor() override;
  void AfterClose() noexcept override;
  void ReadStoredBlob(std::size_t index, const TStoredBlob& blob, TStream& stream) const override;

 private:
  struct Key {
    bool is_text = false;
    std::int64_t number = 0;
    std::string_view text;
  };

  // The steps of OpenCursor: a plan made anew (MakePlan) or taken as kept.
  TStatement MakePlan(const TConnection& connection, const TEngineContext& context);
  void ReadSchema();
  void PlanReads();
  TStatement PrepareCursor(const TConnection& connection, const TEngineContext& context);
  void PlaceColumns(const TStatement& statement);

  bool LocateKey(std::string_view field_name, const Key& key);
  // The search of the field at position for Locate, made on first use and
  // kept in the plan.
  const TTablePlan::TSearch& Search(std::size_t position, const TField& field);

  std::string table_name_;
  std::string index_field_names_;

  // While open: what the engine stores about the table (the connection's
  // when it keeps it, else own_schema_), the plan of its statements (kept
  // with a kept schema, else its own) and, after a Locate, the order values of the found
  // record and which continuation comes next.
  TTableSchema* schema_ = nullptr;
  std::optional<TTableSchema> own_schema_;
  TTablePlan* plan_ = nullptr;  // kept_plan_ or own_plan_
  std::shared_ptr<TTablePlan> kept_plan_;
  std::optional<TTablePlan> own_plan_;
  std::vector<TValuePtr> found_key_;
  std::size_t next_phase_ = 0;
};

}  // namespace talvinor
