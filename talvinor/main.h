#pragma once
// Talvinor's web module: every component with its settings, every page
// template, the action table, and the event handlers bound to them.
#include <string>
#include <string_view>
#include <vector>

#include "data/fields.h"
#include "data/query.h"
#include "data/session.h"
#include "data/table.h"
#include "producers/dataset_page_producer.h"
#include "producers/query_table_producer.h"
#include "producers/table_producer.h"
#include "web/event_binding.h"
#include "web/page_producer.h"
#include "web/web_dispatcher.h"

namespace talvinor {

class TWebRequest;
class TWebResponse;

// The web module of the customer information application. Its members are
// the module's form: each component declared with its settings, its events
// bound to the handlers below; the constructor declares the action table.
// Components are made in the order of the form; the module owns them all.
// Every dataset joins Session1 as it is made and is closed when the module
// is made; one left open by a page is closed when the module goes.
class TCustomerInfoModule : public TWebModule {
 public:
  TCustomerInfoModule();

  // --- Settings
  // The outside web site that the redirect action sends the browser to.
  std::string RedirectTarget = "http://www.example.com/";

  // --- Declared fields. They come before the datasets that show them, so
  // that each exists when its dataset takes it and outlives it.
  TFloatField CustomerCustNo{"CustNo"};
  TStringField CustomerCompany{"Company", 30};
  TFloatField BioLifeSpeciesNo{"Species No"};
  TStringField BioLifeCategory{"Category", 15};
  TStringField BioLifeCommon_Name{"Common_Name", 30};
  TStringField BioLifeSpeciesName{"Species Name", 40};
  TFloatField BioLifeLengthcm{"Length (cm)"};
  TFloatField BioLifeLength_In{"Length_In"};
  TMemoField BioLifeNotes{"Notes", 50};
  TGraphicField BioLifeGraphic{"Graphic"};

  // --- Components, in the order of the form
  // The one database session; it names itself, and every dataset below
  // joins it as it is made, so it comes first and outlives them.
  TSession Session1{"Session1", {.AutoSessionName = true}};
  // The orders of one customer, over Query1, under two header lines that
  // the query action fills.
  TQueryTableProducer CustomerOrders{
      this,
      &Query1,
      {.Caption = "Customer Orders",
       .Columns = {{.FieldName = "OrderNo"},
                   {.FieldName = "SaleDate", .Title = {.Align = haCenter}},
                   {.FieldName = "ShipDate"}},
       .TableAttributes = {.Width = 50, .CellSpacing = 1, .CellPadding = 1, .Border = 1}}};
  // The orders of the customer whose number is the parameter CustNo.
  TQuery Query1{"Query1",
                {.DatabaseName = "DBDEMOS",
                 .Session = &Session1,
                 .SQL = {"SELECT *", "FROM ORDERS", "WHERE", "(CustNo = :CustNo)"},
                 .ParamData = {TParam("CustNo", ftFloat, ptUnknown)}}};
  // The customer list page, with the tag CUSTLIST.
  TPageProducer CustomerList{
      this,
      {.HTMLDoc = CustomerListHTMLDoc(), .OnHTMLTag = BindEvent<&TCustomerInfoModule::CustomerListHTMLTag>(this)}};
  // The customers by company name.
  TTable Customer{
      "Customer",
      {.DatabaseName = "DBDEMOS", .Session = &Session1, .TableName = "CUSTOMER.DB", .IndexFieldNames = "Company"},
      {&CustomerCustNo, &CustomerCompany}};
  // The marine species with their notes and pictures.
  TTable BioLife{"BioLife",
                 {.DatabaseName = "DBDEMOS", .Session = &Session1, .TableName = "biolife.db"},
                 {&BioLifeSpeciesNo, &BioLifeCategory, &BioLifeCommon_Name, &BioLifeSpeciesName, &BioLifeLengthcm,
                  &BioLifeLength_In, &BioLifeNotes, &BioLifeGraphic}};
  // The home page, with the tags MODULENAME and VISITCOUNT.
  TPageProducer Root{this, {.HTMLDoc = RootHTMLDoc(), .OnHTMLTag = BindEvent<&TCustomerInfoModule::RootHTMLTag>(this)}};
  // The employee catalogue: every column of Employee, rows coloured.
  TDataSetTableProducer EmployeeList{this,
                                     &Employee,
                                     {.Caption = "<h1>Employee Catalog</h1>",
                                      .OnFormatCell = BindEvent<&TCustomerInfoModule::EmployeeListFormatCell>(this)}};
  // The employees, every column of the stored table.
  TTable Employee{"Employee", {.DatabaseName = "DBDEMOS", .Session = &Session1, .TableName = "employee.db"}};
  // The species page: the first record of BioLife.
  TDataSetPageProducer BioLifeProducer{this, &BioLife, {.HTMLDoc = BioLifeHTMLDoc()}};

  // --- Event handlers
  // Root's tags: MODULENAME becomes the script name, HTML-escaped;
  // VISITCOUNT becomes the visit count, one more than the cookie
  // "TheCookie" carried, and sets that cookie anew for one day. Any other tag
  // is replaced by nothing. Throws the decoding failures of the cookie fields
  // (after the new cookie has been added).
  void RootHTMLTag(TPageProducer& sender, TTag tag, const std::string& tag_string, const TFieldList& tag_params,
                   std::string& replace_text);
  // CustomerList's tag CUSTLIST (any letter case) becomes one link per
  // customer, in company order, to the customer's orders; any other tag is
  // replaced by nothing. Customer is open only meanwhile. Throws what
  // opening or reading Customer throws.
  void CustomerListHTMLTag(TPageProducer& sender, TTag tag, const std::string& tag_string, const TFieldList& tag_params,
                           std::string& replace_text);
  // "/runquery": looks up the customer of the query field CustNo and answers
  // with the table of its orders, or with a one-line page when no customer
  // has the number. Customer is open only meanwhile; Query1 stays open.
  // Throws the conversion failure of a CustNo that is no number, and what
  // CustomerOrders throws.
  void WebModule1QueryActionAction(TWebActionItem& sender, TWebRequest& request, TWebResponse& response, bool& handled);
  // Colours EmployeeList's cells: the heading row gray, even data rows silver.
  void EmployeeListFormatCell(TTableProducer& sender, int cell_row, int cell_column, THTMLBgColor& bg_color,
                              THTMLAlign& align, THTMLVAlign& valign, std::string& custom_attrs,
                              std::string& cell_data);
  // "/biolife": the species page of BioLife's first record. BioLife is open
  // only meanwhile. Throws what opening or reading BioLife throws.
  void CustomerInfoModuleBioLifeAction(TWebActionItem& sender, TWebRequest& request, TWebResponse& response,
                                       bool& handled);
  // The text of the notes, display or edit: the whole memo.
  void BioLifeNotesGetText(TField& sender, std::string& text, bool display_text);
  // The text of the picture, display or edit: an image element whose source
  // is the picture endpoint for the current species.
  void BioLifeGraphicGetText(TField& sender, std::string& text, bool display_text);
  // "/getimage": the picture of the species numbered by the query field id,
  // as JPEG. BioLife is opened and left open. Throws Exception("Could not
  // locate image ID") when no species has the number, EReadError("Stream
  // read error") for a stored picture of fewer than 8 bytes or one cut short,
  // EInvalidGraphic("Bitmap image is not valid") for one that is no BMP
  // behind its 8-byte header, and what the encoder throws.
  void CustomerInfoModuleGetImageAction(TWebActionItem& sender, TWebRequest& request, TWebResponse& response,
                                        bool& handled);
  // Sends the browser to RedirectTarget; the answer is written at once.
  void CustomerInfoModuleRedirectAction(TWebActionItem& sender, TWebRequest& request, TWebResponse& response,
                                        bool& handled);

 private:
  // The page templates, one view per line of static text (written out in
  // main.cpp).
  static std::vector<std::string_view> CustomerListHTMLDoc();
  static std::vector<std::string_view> RootHTMLDoc();
  static std::vector<std::string_view> BioLifeHTMLDoc();
};

}  // namespace talvinor
