#pragma once
// The tables of the sample database (sample/schema.sql) as fixture SQL, with
// only the columns that the tests fill; each test inserts its own rows.
// tests/sample/sample_tables_test.cpp checks that every column and index
// here is declared the same way in the sample database.
#include <string>

namespace testing_support {

inline const std::string kCustomerTable =
    "CREATE TABLE customer (CustNo FLOAT PRIMARY KEY, Company VARCHAR(30), City VARCHAR(15));";
// The index the customer list reads the customers in company order through,
// ties in customer number order; it holds both the list's columns.
inline const std::string kCustomerCompanyIndex = "CREATE INDEX customer_company ON customer (Company, CustNo);";
inline const std::string kOrdersTable =
    "CREATE TABLE orders (OrderNo INTEGER PRIMARY KEY, CustNo FLOAT NOT NULL, SaleDate DATETIME, "
    "ShipDate DATETIME, ItemsTotal MONEY);";
inline const std::string kEmployeeTable =
    "CREATE TABLE employee (EmpNo INTEGER PRIMARY KEY, LastName VARCHAR(20), HireDate DATETIME, Salary MONEY);";
inline const std::string kBioLifeTable =
    "CREATE TABLE biolife (\"Species No\" FLOAT PRIMARY KEY, Category VARCHAR(15), Common_Name VARCHAR(30), "
    "\"Species Name\" VARCHAR(40), \"Length (cm)\" FLOAT, Length_In FLOAT, Notes MEMO, Graphic GRAPHIC);";

// Every table above with its index.
inline const std::string kSampleTables =
    kCustomerTable + kCustomerCompanyIndex + kOrdersTable + kEmployeeTable + kBioLifeTable;

// One row of each table whose text lies outside ASCII, in UTF-8: the sample
// database holds only ASCII, and a customer, an employee or a species of
// one's own may well not. The answers that show them carry the character set
// on their Content-Type line.
inline const std::string kCustomerOutsideASCII =
    "INSERT INTO customer VALUES (1650, 'M\xC3\xBCller Tauchsport GmbH', 'K\xC3\xB6ln');";
inline const std::string kEmployeeOutsideASCII =
    "INSERT INTO employee VALUES (150, '\xC3\x98ster-S\xC3\xB8gaard', '2004-03-27 00:00:00', 62927.00);";
// The lowest species number: it is the first species, which the species page
// shows.
inline const std::string kSpeciesOutsideASCII =
    "INSERT INTO biolife VALUES (1, 'Lippfisch', 'Gefleckter Lippfisch', 'Labrus bergylta', 66, 26, "
    "'Lebt an felsigen K\xC3\xBCsten \xE2\x80\x93 bis 66 cm', X'0100000100000000');";

}  // namespace testing_support
