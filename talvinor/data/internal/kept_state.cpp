/*
 * Looks a table's schema up by name and failure context, and builds and stores one when neither
 * earlier entry matches both.
 */
#include "data/internal/kept_state.h"

namespace talvinor {

TKeptState::~TKeptState() = default;

TTableSchema& TKeptState::TableSchema(const TConnection& connection, std::string_view table_name,
                                      const TEngineContext& context) {
  for (const std::unique_ptr<TKeptTableSchema>& kept : table_schemas_) {
    if (kept->table_name == table_name && kept->context == context) return kept->schema;
  }
  // The schema is built before it is listed, so a throwing constructor leaves the list unchanged.
  std::unique_ptr<TKeptTableSchema> kept(
      new TKeptTableSchema{std::string(table_name), context, TTableSchema(connection, table_name, context)});
  table_schemas_.push_back(std::move(kept));
  return table_schemas_.back()->schema;
}

}  // namespace talvinor
