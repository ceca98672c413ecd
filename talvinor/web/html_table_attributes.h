#pragma once
// The attributes of an HTML table, its rows and its cells, and the texts they
// are written as.
#include <string>
#include <string_view>

namespace talvinor {

// Horizontal alignment of a table, a row or a cell.
enum THTMLAlign { haDefault, haLeft, haRight, haCenter };
// Vertical alignment of a row or a cell.
enum THTMLVAlign { haVDefault, haTop, haMiddle, haBottom, haBaseline };
// Where a table's caption stands.
enum THTMLCaptionAlignment { caDefault, caTop, caBottom };

// A colour as HTML names it ("Gray", "#C0C0C0"); empty for none.
using THTMLBgColor = std::string;

// "" for haDefault; ` Align="left"`, ` Align="right"`, ` Align="center"`.
std::string_view AlignText(THTMLAlign align) noexcept;
// "" for haVDefault; ` VAlign="top"`, ` VAlign="middle"`, ` VAlign="bottom"`,
// ` VAlign="baseline"`.
std::string_view VAlignText(THTMLVAlign valign) noexcept;
// What follows "<Caption ": ">" for caDefault, ` Align="Top">` for caTop,
// ` Align="Bottom">` for caBottom.
std::string_view CaptionAlignText(THTMLCaptionAlignment alignment) noexcept;

// Appends the attributes of a row or a cell to out, in this order: the
// alignment text, the vertical alignment text, ` BgColor="<bg_color>"` when
// the colour is not empty and " <custom>" when the custom text is not empty.
void AppendCellAttributes(std::string& out, THTMLAlign align, THTMLVAlign valign, std::string_view bg_color,
                          std::string_view custom);

// The attributes of the <Table> element.
struct THTMLTableAttributes {
  // Width in percent of the page; written when above 0.
  int Width = 100;
  THTMLAlign Align = haDefault;
  // Each written when 0 or more; -1 leaves it out.
  int CellSpacing = -1;
  int CellPadding = -1;
  int Border = -1;
  THTMLBgColor BgColor = {};
  // Further attribute text, written as it stands.
  std::string Custom = {};
};

// Appends the table start: "<Table", the attributes that apply, ">".
void AppendTableStart(std::string& out, const THTMLTableAttributes& attributes);

// The attributes of every <TR> element.
struct THTMLTableRowAttributes {
  THTMLAlign Align = haDefault;
  THTMLVAlign VAlign = haVDefault;
  THTMLBgColor BgColor = {};
  std::string Custom = {};
};

// The heading cell of a column: its caption and attributes.
struct THTMLTableHeaderAttributes {
  // The heading text; empty for the field's display label.
  std::string Caption = {};
  THTMLAlign Align = haDefault;
  THTMLVAlign VAlign = haVDefault;
  THTMLBgColor BgColor = {};
  std::string Custom = {};
};

}  // namespace talvinor
