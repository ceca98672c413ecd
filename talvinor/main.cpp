#include "main.h"

#include <cstdint>
#include <iterator>
#include <memory>
#include <string_view>

#include "base/exceptions.h"
#include "base/letter_case.h"
#include "base/memory_stream.h"
#include "base/whole_number.h"
#include "data/close_guard.h"
#include "picture/jpeg.h"
#include "web/html_escape.h"
#include "web/local_date_time.h"
#include "web/web_request.h"
#include "web/web_response.h"

namespace talvinor {

namespace {

// The customer list. The three comment lines below <HTML> are the page's
// banner; the list of links replaces the CUSTLIST tag; the page ends with a
// line of one blank.
constexpr std::string_view kCustomerListHTMLDoc[] = {
    "<HTML>",
    "<!-- Talvinor: the customers of the sample database, by company name. -->",
    "<!-- Each name links to the orders page of that customer; the list -->",
    "<!-- is made afresh from the customer table for every request. -->",
    "<HEAD>",
    "<TITLE>Sample Corvane Web server application</TITLE>",
    "</HEAD>",
    "<BODY>",
    "<H2>Customer Order Information</H2>",
    "<HR>",
    "Click a customer name to view their orders.<P>",
    "<#CUSTLIST><P>",
    "</BODY>",
    "</HTML>",
    " ",
};

// The home page. Its blanks are part of the answer and kept as they stand:
// some sentences are followed by two blanks, some lines end with a blank,
// and the page ends with two empty lines and two lines of one blank.
constexpr std::string_view kRootHTMLDoc[] = {
    "<HTML>",
    "<TITLE>ISAPI/NSAPI/APACHE/CGI Example</TITLE>",
    "<BODY>",
    "<H3>ISAPI/NSAPI/APACHE/CGI Example server</H3>",
    "NOTE:  The links on this page assume that you have placed Brenwick/Talvinor in a scripts",
    "directory off of your WWW servers root directory.",
    "<P>",
    "<B>Web Examples</B>",
    "<P>",
    "<B>TPageProducer using a Custom Tag</B><BR>",
    "For an example of using a TPageProducer with a Custom Tag click",
    "<A HREF=\"<#MODULENAME>/customerlist\">here</A>.  This example returns",
    "list of all customers from the Customer.DB table.  You can click the customer's",
    "name to view a listing of their orders.",
    "<P>",
    "<B>TDatasetTableProducer</B><BR>",
    "For an example of using the TDatasetTableProducer to display the Employee table click ",
    "<A HREF=\"<#MODULENAME>/employeelist\">here</A>.",
    "<P>",
    "<B>TDatasetPageProducer</B><BR>",
    "For an example of using the TDatasetPageProducer and of returning a graphic",
    "from a table click <A HREF=\"<#MODULENAME>/biolife\">here</A>.  This example",
    "makes use of the JPeg unit to display a bitmap stored in the graphic field of the",
    "Biolife.DB table.",
    "<P>",
    "<B>Server Redirect</B><BR>",
    "Click <A HREF=\"<#MODULENAME>/redirect\">here</A> for a demonstration of",
    "how to redirect a use to an other web site.",
    "<P>",
    "<B>Cookies</B><BR>",
    "For an example of using Cookies hit the refresh button on your browser and see ",
    "how the number of hits is incremented, it remembers the count even after you close the browser.",
    "Cookies are stored on the browser side, and every time the browser hits the server that ",
    "created the cookie, it sends the cookie back to the server.<BR><BR>",
    "Number of hits from this browser  = <#VISITCOUNT>",
    "</BODY>",
    "</HTML>",
    "",
    "",
    " ",
    " ",
};

// The species page. Its blanks are part of the answer: the title is
// indented by three, and the table's tag has a blank before its ">". Its four
// tags name fields of BioLife.
constexpr std::string_view kBioLifeHTMLDoc[] = {
    "<HTML>",
    "<HEAD>",
    "   <TITLE>Biolife Data</TITLE>",
    "</HEAD>",
    "<BODY>",
    "<TABLE BORDER=0 >",
    "<TR>",
    "<TD><B>Category:</B></TD>",
    "",
    "<TD><#Category></TD>",
    "</TR>",
    "",
    "<TR>",
    "<TD><B>Common Name:</B></TD>",
    "",
    "<TD><#Common_Name></TD>",
    "</TR>",
    "",
    "<TR>",
    "<TD VALIGN=TOP><B>Notes:</B></TD>",
    "",
    "<TD><#Notes></TD>",
    "</TR>",
    "",
    "<TR>",
    "<TD VALIGN=TOP><B>Picture:</B></TD>",
    "",
    "<TD><#Graphic></TD>",
    "</TR>",
    "</TABLE>",
    "",
    "</BODY>",
    "</HTML>",
};

// The two header lines above the orders table; the company follows the second.
constexpr std::string_view kOrdersHeaderLine = "The following table was produced using a TQueryTableProducer.<P>";
constexpr std::string_view kOrdersForText = "Orders for: ";

// Where a stored picture's BMP file begins: after the graphic field's header.
constexpr std::int64_t kGraphicHeaderSize = 8;

}  // namespace

std::vector<std::string_view> TCustomerInfoModule::CustomerListHTMLDoc() {
  return {std::begin(kCustomerListHTMLDoc), std::end(kCustomerListHTMLDoc)};
}

std::vector<std::string_view> TCustomerInfoModule::RootHTMLDoc() {
  return {std::begin(kRootHTMLDoc), std::end(kRootHTMLDoc)};
}

std::vector<std::string_view> TCustomerInfoModule::BioLifeHTMLDoc() {
  return {std::begin(kBioLifeHTMLDoc), std::end(kBioLifeHTMLDoc)};
}

TCustomerInfoModule::TCustomerInfoModule() {
  using Self = TCustomerInfoModule;

  // The fields' text events: a field is declared with its name and size only.
  BioLifeNotes.OnGetText = BindEvent<&Self::BioLifeNotesGetText>(this);
  BioLifeGraphic.OnGetText = BindEvent<&Self::BioLifeGraphicGetText>(this);

  // Rows are tried in this order; "root", the default, answers every path
  // that no other row handles. Laid out by hand as a table.
  // clang-format off
  Actions().Add({
      // Name           PathInfo          Default Producer        OnAction
      {"CustomerList", "/customerlist", false,  &CustomerList, nullptr},
      {"QueryAction",  "/runquery",     false,  nullptr,       BindEvent<&Self::WebModule1QueryActionAction>(this)},
      {"EmployeeList", "/employeelist", false,  &EmployeeList, nullptr},
      {"GetImage",     "/getimage",     false,  nullptr,       BindEvent<&Self::CustomerInfoModuleGetImageAction>(this)},
      {"BioLife",      "/biolife",      false,  nullptr,       BindEvent<&Self::CustomerInfoModuleBioLifeAction>(this)},
      {"Redirect",     "/redirect",     false,  nullptr,       BindEvent<&Self::CustomerInfoModuleRedirectAction>(this)},
      {"root",         "/Root",         true,   &Root,         nullptr},
  });
  // clang-format on
}

void TCustomerInfoModule::RootHTMLTag(TPageProducer&, TTag, const std::string& tag_string, const TFieldList&,
                                      std::string& replace_text) {
  if (tag_string == "MODULENAME") {
    replace_text = HTMLEscape(Request().ScriptName());
  } else if (tag_string == "VISITCOUNT") {
    // The cookie goes into the response before the request's cookies are
    // read, so that a failure to read them still answers with it.
    TCookie& cookie = Response().AddCookie("TheCookie");
    cookie.Value = Request().CookieField("TheCookie");
    if (cookie.Value.empty()) cookie.Value = "0";
    if (const auto count = ReadWholeNumber(cookie.Value)) {
      // One more, wrapping from the greatest count to the least.
      cookie.Value = std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(*count) + 1u));
    } else {
      cookie.Value = "1";
    }
    cookie.Expires = IncDay(Now());
    replace_text = cookie.Value;
  }
}

void TCustomerInfoModule::CustomerListHTMLTag(TPageProducer&, TTag, const std::string& tag_string, const TFieldList&,
                                              std::string& replace_text) {
  if (!SameText(tag_string, "CUSTLIST")) return;
  std::string links;
  Customer.Open();
  const TCloseGuard close_customer(Customer);
  // Every link starts alike, with the script name, which cannot change while
  // the request is served: that start is made once for the whole list.
  std::string link_start = "<A HREF=\"";
  AppendHTMLEscaped(link_start, Request().ScriptName());
  link_start += "/runquery?CustNo=";
  for (; !Customer.Eof(); Customer.Next()) {
    links += link_start;
    AppendWholeNumber(links, CustomerCustNo.AsInteger());
    links += "\">";
    links += CustomerCompany.AsString();
    links += "</A><BR>";
  }
  replace_text = std::move(links);
}

void TCustomerInfoModule::WebModule1QueryActionAction(TWebActionItem&, TWebRequest& request, TWebResponse& response,
                                                      bool&) {
  Customer.Open();
  const TCloseGuard close_customer(Customer);
  if (Customer.Locate("CustNo", request.QueryField("CustNo"))) {
    CustomerOrders.Header = {std::string(kOrdersHeaderLine), std::string(kOrdersForText) + CustomerCompany.AsString()};
    response.SetContent(CustomerOrders.Content());
  } else {
    response.SetContent("<html><body><b>Customer: " + HTMLEscape(request.QueryField("CustNo")) +
                        " not found</b></body></html>");
  }
}

void TCustomerInfoModule::EmployeeListFormatCell(TTableProducer&, int cell_row, int, THTMLBgColor& bg_color,
                                                 THTMLAlign&, THTMLVAlign&, std::string&, std::string&) {
  if (cell_row == 0) {
    bg_color = "Gray";
  } else if (cell_row % 2 == 0) {
    bg_color = "Silver";
  }
}

void TCustomerInfoModule::CustomerInfoModuleBioLifeAction(TWebActionItem&, TWebRequest&, TWebResponse& response,
                                                          bool&) {
  BioLife.Open();
  const TCloseGuard close_biolife(BioLife);
  response.SetContent(BioLifeProducer.Content());
}

void TCustomerInfoModule::BioLifeNotesGetText(TField& sender, std::string& text, bool) { text = sender.AsString(); }

void TCustomerInfoModule::BioLifeGraphicGetText(TField&, std::string& text, bool) {
  text = "<IMG SRC=\"";
  AppendHTMLEscaped(text, Request().ScriptName());
  text += "/getimage?id=";
  AppendWholeNumber(text, BioLifeSpeciesNo.AsInteger());
  text += "\" alt=\"[";
  text += BioLifeCommon_Name.EditText();
  text += "]\" border=\"0\">";
}

void TCustomerInfoModule::CustomerInfoModuleGetImageAction(TWebActionItem&, TWebRequest& request,
                                                           TWebResponse& response, bool&) {
  const std::int32_t species_no = ReadWholeNumber(request.QueryField("id")).value_or(-1);
  // BioLife stays open until the module goes.
  BioLife.Open();
  if (!BioLife.Locate("Species No", std::int64_t{species_no})) throw Exception("Could not locate image ID");

  TMemoryStream graphic;
  BioLifeGraphic.SaveToStream(graphic);
  // The BMP file follows the graphic field's header, which is not looked at.
  graphic.SetPosition(kGraphicHeaderSize);
  // The rows go from the stored picture to the encoder one batch at a time,
  // and the encoder's bytes straight into the answer's stream.
  auto stream = std::make_unique<TMemoryStream>();
  WriteBMPAsJPEG(graphic, *stream);
  stream->SetPosition(0);
  response.SetContentType("image/jpeg");
  response.SetContentStream(std::move(stream));
}

void TCustomerInfoModule::CustomerInfoModuleRedirectAction(TWebActionItem&, TWebRequest&, TWebResponse& response,
                                                           bool&) {
  response.SendRedirect(RedirectTarget);
}

}  // namespace talvinor
