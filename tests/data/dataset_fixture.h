#pragma once
// The customer and marine-life parts of the web module over fixture
// databases, shared by the table, session and picture tests.
#include <functional>
#include <string>
#include <vector>

#include "data/session.h"
#include "data/table.h"
#include "support/sample_tables.h"

namespace talvinor::dataset_fixture {

inline const std::string kCustomerTable =
    "CREATE TABLE customer(CustNo REAL PRIMARY KEY, Company VARCHAR(30), Addr TEXT);";
inline const std::string kCustomers = kCustomerTable +
                                      "CREATE INDEX ByCompany ON customer(Company);"
                                      "INSERT INTO customer VALUES (1002, 'Gamma', 'g'), (1003, 'Alpha', 'a'), "
                                      "(1001, 'Beta', 'b');";

// The customer part of the web module: the session, the table, its two fields.
struct CustomerModule {
  explicit CustomerModule(std::string database_name = "DBDEMOS") { Customer.SetDatabaseName(database_name); }

  TSession Session1{"Session1", {.AutoSessionName = true}};
  TFloatField CustomerCustNo{"CustNo"};
  TStringField CustomerCompany{"Company", 30};
  TTable Customer{"Customer",
                  {.DatabaseName = "DBDEMOS",
                   .SessionName = "Session1_2",
                   .TableName = "CUSTOMER.DB",
                   .IndexFieldNames = "Company"},
                  {&CustomerCustNo, &CustomerCompany}};
  bool bound = (Session1.Bind(Customer), true);

  // "Company/CustNo" of the current record and every following one.
  std::vector<std::string> Rest() {
    std::vector<std::string> rows;
    while (!Customer.Eof()) {
      rows.push_back(CustomerCompany.AsString() + "/" + CustomerCustNo.DisplayText());
      Customer.Next();
    }
    return rows;
  }
};

template <typename Failure>
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.Message();
  }
  return "(no failure)";
}

// The marine-life table with its eight declared fields and two text handlers.
struct BioLifeModule {
  TSession Session1{"Session1", {.AutoSessionName = true}};
  TFloatField BioLifeSpeciesNo{"Species No"};
  TStringField BioLifeCategory{"Category", 15};
  TStringField BioLifeCommon_Name{"Common_Name", 30};
  TStringField BioLifeSpeciesName{"Species Name", 40};
  TFloatField BioLifeLengthcm{"Length (cm)"};
  TFloatField BioLifeLength_In{"Length_In"};
  TMemoField BioLifeNotes{"Notes", 50};
  TGraphicField BioLifeGraphic{"Graphic"};
  TTable BioLife{"BioLife",
                 {.DatabaseName = "DBDEMOS", .SessionName = "Session1_2", .TableName = "biolife.db"},
                 {&BioLifeSpeciesNo, &BioLifeCategory, &BioLifeCommon_Name, &BioLifeSpeciesName, &BioLifeLengthcm,
                  &BioLifeLength_In, &BioLifeNotes, &BioLifeGraphic}};
  bool bound = (Session1.Bind(BioLife), true);
};

inline const std::string kBioLifeTable = testing_support::kBioLifeTable;
inline const std::string kBioLife =
    kBioLifeTable +
    "INSERT INTO biolife VALUES (90030, 'Wrasse', 'Blue Wrasse', 'Thalassoma', 25, 9.8, 'Bright\r\n<b>fish</b>',"
    " x'0100000104000000424D0000');"
    "INSERT INTO biolife VALUES (7.5, 'Ray', NULL, NULL, NULL, NULL, NULL, NULL);"
    "INSERT INTO biolife VALUES (6.5, 'Eel', 'Moray', NULL, 100, NULL, '', x'');";

}  // namespace talvinor::dataset_fixture
