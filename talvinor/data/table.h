#pragma once
// A stored table read as a dataset, in index or primary-key order.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "data/dataset.h"

namespace talvinor {

class TTableReader;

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

 private:
  std::string table_name_;
  std::string index_field_names_;
  // The reader the dataset owns (SetReader): the table's schema, plan and
  // searches, in table.cpp.
  TTableReader* reader_;
};

}  // namespace talvinor
