#pragma once
// Dataset table producers: the records of a dataset as an HTML table.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "producers/html_table_column.h"
#include "web/content_producer.h"
#include "web/html_table_attributes.h"

namespace talvinor {

class TDataSet;
class TTableProducer;

// Called for every cell, heading cells included, before it is written:
// cell_row is 0 for the heading row and counts data rows from 1, cell_column
// counts from 0; the handler may change the cell's attributes and its text.
using THTMLFormatCellEvent =
    std::function<void(TTableProducer& sender, int cell_row, int cell_column, THTMLBgColor& bg_color, THTMLAlign& align,
                       THTMLVAlign& valign, std::string& custom_attrs, std::string& cell_data)>;

// A table producer's settings, given where the module declares it; they stay
// the producer's public members.
struct TTableProducerSettings {
  std::string Caption = {};
  THTMLCaptionAlignment CaptionAlignment = caDefault;
  THTMLTableColumns Columns = {};
  std::vector<std::string> Header = {};
  std::vector<std::string> Footer = {};
  int MaxRows = 20;
  THTMLTableAttributes TableAttributes = {};
  THTMLTableRowAttributes RowAttributes = {};
  THTMLFormatCellEvent OnFormatCell = {};
};

// Renders the records of a dataset as an HTML table. Content() is the lines
// of Header, each followed by CR LF, then the table, then the lines of
// Footer, each followed by CR LF. The table is:
//   "<Table" with TableAttributes ">", then "<Caption " with the caption
//   alignment text, Caption and "</Caption>" when Caption is not empty, CR LF;
//   the heading row; then, when the dataset is open, one row per record from
//   the current one on, at most MaxRows and never past the last; "</Table>"
//   with no line end. Each row is "<TR" with RowAttributes ">", its cells,
//   "</TR>" and CR LF; each cell "<TH" or "<TD", its attributes, ">", its
//   text, "</TH>" or "</TD>". Nothing is escaped.
// A dataset that is closed when the page is asked for is opened first and
// closed again afterwards, also on failure; an open one stays open, its
// current record moved past the rows shown.
class TTableProducer : public TCustomContentProducer, public TTableProducerSettings {
 public:
  // dispatcher as for every producer (borrowed, may be null).
  explicit TTableProducer(TCustomWebDispatcher* dispatcher = nullptr, TTableProducerSettings settings = {})
      : TCustomContentProducer(dispatcher), TTableProducerSettings(std::move(settings)) {}

  // The page. Throws what opening or reading the dataset throws, and what
  // OnFormatCell throws.
  std::string Content() override;

 protected:
  // The dataset the table shows; null for a table of headings only.
  virtual TDataSet* SourceDataSet() const noexcept = 0;

 private:
  struct Column;
  std::vector<Column> ResolveColumns(const TDataSet* dataset) const;
  void AppendRow(std::string& out, const std::vector<Column>& columns, int row);
  void AppendCell(std::string& out, bool heading, int row, int column, THTMLAlign align, THTMLVAlign valign,
                  THTMLBgColor bg_color, std::string custom, std::string data);
};

// A table producer bound to any dataset.
class TDataSetTableProducer : public TTableProducer {
 public:
  explicit TDataSetTableProducer(TCustomWebDispatcher* dispatcher = nullptr, TDataSet* data_set = nullptr,
                                 TTableProducerSettings settings = {})
      : TTableProducer(dispatcher, std::move(settings)), DataSet(data_set) {}

  // The dataset shown; borrowed, and must outlive every Content() call.
  TDataSet* DataSet;

 protected:
  TDataSet* SourceDataSet() const noexcept override { return DataSet; }
};

}  // namespace talvinor
