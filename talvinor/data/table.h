#pragma once
// A stored table read as a dataset, in index or primary-key order.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset.h"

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
  std::string FetchBlob(std::size_t index, std::int64_t rowid, bool stored_as_number) const override;
  void FetchBlob(std::size_t index, std::int64_t rowid, bool stored_as_number, TStream& stream) const override;

 private:
  struct Key {
    bool is_text = false;
    std::int64_t number = 0;
    std::string_view text;
  };
  bool LocateKey(std::string_view field_name, const Key& key);
  std::string SelectList() const;
  // How many columns SelectList gives.
  int SelectWidth() const noexcept;

  std::string table_name_;
  std::string index_field_names_;

  // While open: what the engine stores about the table, the dataset's order
  // and, after a Locate, the order values of the found record and which
  // continuation comes next.
  std::optional<TTableSchema> schema_;
  TOrder order_;
  std::vector<std::string> field_columns_;
  std::vector<std::string> field_names_;  // the columns the fields read
  std::vector<std::string> select_items_;  // what the statements select for each field
  int rowid_column_ = -1;                  // where the rowid follows them, -1 for nowhere
  std::vector<TValuePtr> found_key_;
  std::size_t next_phase_ = 0;
};

}  // namespace talvinor
