/*
 * Turns table settings into the attribute text of HTML start elements. Each alignment text that is
 * not the default brings its own leading space, so pieces can be appended one after another
 * without separators. AppendTableStart writes the table's own attributes first and leaves colour
 * and custom text to AppendCellAttributes.
 */
#include "web/html_table_attributes.h"

namespace talvinor {

std::string_view AlignText(THTMLAlign align) noexcept {
  switch (align) {
    case haLeft: return " Align=\"left\"";
    case haRight: return " Align=\"right\"";
    case haCenter: return " Align=\"center\"";
    case haDefault: break;
  }
  return "";
}

std::string_view VAlignText(THTMLVAlign valign) noexcept {
  switch (valign) {
    case haTop: return " VAlign=\"top\"";
    case haMiddle: return " VAlign=\"middle\"";
    case haBottom: return " VAlign=\"bottom\"";
    case haBaseline: return " VAlign=\"baseline\"";
    case haVDefault: break;
  }
  return "";
}

// Unlike the other two alignment texts, this one also closes the start element, so the caller adds
// no bracket of its own.
std::string_view CaptionAlignText(THTMLCaptionAlignment alignment) noexcept {
  switch (alignment) {
    case caTop: return " Align=\"Top\">";
    case caBottom: return " Align=\"Bottom\">";
    case caDefault: break;
  }
  return ">";
}

void AppendCellAttributes(std::string& out, THTMLAlign align, THTMLVAlign valign, std::string_view bg_color,
                          std::string_view custom) {
  // Most cells have no attributes at all: nothing is appended for them.
  if (align != haDefault) out += AlignText(align);
  if (valign != haVDefault) out += VAlignText(valign);
  if (!bg_color.empty()) {
    out += " BgColor=\"";
    out += bg_color;
    out += '"';
  }
  if (!custom.empty()) {
    out += ' ';
    out += custom;
  }
}

namespace {

void AppendNumber(std::string& out, std::string_view name, int value) {
  out += ' ';
  out += name;
  out += '=';
  out += std::to_string(value);
}

}  // namespace

void AppendTableStart(std::string& out, const THTMLTableAttributes& attributes) {
  out += "<Table";
  if (attributes.Width > 0) {
    out += " Width=\"";
    out += std::to_string(attributes.Width);
    out += "%\"";
  }
  out += AlignText(attributes.Align);
  // Zero is written, because a spacing of 0 differs from leaving the attribute out.
  if (attributes.CellSpacing >= 0) AppendNumber(out, "CellSpacing", attributes.CellSpacing);
  if (attributes.CellPadding >= 0) AppendNumber(out, "CellPadding", attributes.CellPadding);
  if (attributes.Border >= 0) AppendNumber(out, "Border", attributes.Border);
  // The alignment is already in out; passing the defaults keeps it from being written twice. With
  // Border 1 and all else untouched, the attributes read Width="100%" Border=1.
  AppendCellAttributes(out, haDefault, haVDefault, attributes.BgColor, attributes.Custom);
  out += '>';
}

}  // namespace talvinor
