#pragma once
// The columns of a dataset table: which field each shows, and how.
#include <string>
#include <vector>

#include "web/html_table_attributes.h"

namespace talvinor {

// One column of a dataset table. Its data cells show the display text of the
// field named FieldName (empty when the dataset has no such field) with the
// column's attributes; its heading cell has the attributes of Title.
struct THTMLTableColumn {
  std::string FieldName = {};
  THTMLAlign Align = haDefault;
  THTMLVAlign VAlign = haVDefault;
  THTMLBgColor BgColor = {};
  std::string Custom = {};
  THTMLTableHeaderAttributes Title = {};
};

// The columns of a table in their order. A table without columns shows one
// column per field of its dataset, every attribute at its default.
using THTMLTableColumns = std::vector<THTMLTableColumn>;

}  // namespace talvinor
