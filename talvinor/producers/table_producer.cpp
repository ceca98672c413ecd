/*
 * Builds the page as one growing string: header lines, table, footer lines. The dataset is opened,
 * if need be, before the columns are matched to fields, and that one list of columns then serves
 * the heading row and the data rows. The dataset's current record is the only position kept, so a
 * second page from a dataset left open carries on where the first stopped.
 */
#include "producers/table_producer.h"

#include "base/join_lines.h"
#include "data/close_guard.h"
#include "data/dataset.h"

namespace talvinor {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

// A column as one page shows it: its settings and the field it found.
struct TTableProducer::Column {
  THTMLTableColumn settings;
  TField* field = nullptr;
};

// Configured columns win; a column whose field is not found stays in the list with a null field,
// so later columns keep their index.
std::vector<TTableProducer::Column> TTableProducer::ResolveColumns(const TDataSet* dataset) const {
  std::vector<Column> columns;
  if (!Columns.empty()) {
    columns.reserve(Columns.size());
    for (const THTMLTableColumn& column : Columns) {
      columns.push_back({column, dataset != nullptr ? dataset->FindField(column.FieldName) : nullptr});
    }
  } else if (dataset != nullptr) {
    columns.reserve(dataset->Fields().size());
    for (TField* field : dataset->Fields()) columns.push_back({{.FieldName = field->FieldName()}, field});
  }
  return columns;
}

std::string TTableProducer::Content() {
  TDataSet* dataset = SourceDataSet();
  TDataSet* opened_here = nullptr;
  if (dataset != nullptr && !dataset->Active()) {
    dataset->Open();
    opened_here = dataset;
  }
  // Holds null when the dataset was already open, so the caller's open dataset is not closed here.
  const TCloseGuard close_again(opened_here);

  std::string page = JoinLines(Header);

  AppendTableStart(page, TableAttributes);
  if (!Caption.empty()) {
    page += "<Caption ";
    page += CaptionAlignText(CaptionAlignment);
    page += Caption;
    page += "</Caption>";
  }
  page += kLineEnd;

  const std::vector<Column> columns = ResolveColumns(dataset);
  AppendRow(page, columns, 0);
  if (dataset != nullptr && dataset->Active()) {
    // With MaxRows 20 and 25 records ahead, rows 1 to 20 are written and the 21st record becomes
    // current. A MaxRows of 0 or less gives the heading row alone.
    for (int shown = 0; shown < MaxRows && !dataset->Eof(); ++shown) {
      AppendRow(page, columns, shown + 1);
      dataset->Next();
    }
  }
  page += "</Table>";

  page += JoinLines(Footer);
  return page;
}

void TTableProducer::AppendRow(std::string& out, const std::vector<Column>& columns, int row) {
  out += "<TR";
  AppendCellAttributes(out, RowAttributes.Align, RowAttributes.VAlign, RowAttributes.BgColor, RowAttributes.Custom);
  out += '>';
  int index = 0;
  for (const Column& column : columns) {
    const THTMLTableColumn& settings = column.settings;
    if (row == 0) {
      const THTMLTableHeaderAttributes& title = settings.Title;
      // The column's own caption comes first, then the field's label, then the configured name: a
      // column "Qty" with neither caption nor field is headed "Qty" above empty cells.
      std::string heading = !title.Caption.empty()    ? title.Caption
                            : column.field != nullptr ? column.field->DisplayLabel()
                                                      : settings.FieldName;
      AppendCell(out, true, row, index, title.Align, title.VAlign, title.BgColor, title.Custom, std::move(heading));
    } else {
      AppendCell(out, false, row, index, settings.Align, settings.VAlign, settings.BgColor, settings.Custom,
                 column.field != nullptr ? column.field->DisplayText() : std::string());
    }
    ++index;
  }
  out += "</TR>";
  out += kLineEnd;
}

// The attributes and texts are taken by value, so what the handler changes affects this one cell
// and not the column's settings.
void TTableProducer::AppendCell(std::string& out, bool heading, int row, int column, THTMLAlign align,
                                THTMLVAlign valign, THTMLBgColor bg_color, std::string custom, std::string data) {
  if (OnFormatCell) OnFormatCell(*this, row, column, bg_color, align, valign, custom, data);
  out += heading ? std::string_view("<TH") : std::string_view("<TD");
  AppendCellAttributes(out, align, valign, bg_color, custom);
  out += '>';
  out += data;
  out += heading ? std::string_view("</TH>") : std::string_view("</TD>");
}

}  // namespace talvinor
