#pragma once
// The tables of the sample database (sample/schema.sql) as fixture SQL, with
// only the columns that the tests fill; each test inserts its own rows.
// tests/sample/sample_tables_test.cpp checks that every column and index
// here is declared the same way in the sample database.
#include <string>

namespace testing_support {

inline const std::string kCustomerTable =
    "CREATE TABLE customer (CustNo FLOAT PRIMARY KEY, Company VARCHAR(30), City VARCHAR(15));";
// The index the customer list reads the customers in company order through.
inline const std::string kCustomerCompanyIndex = "CREATE INDEX customer_company ON customer (Company);";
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

}  // namespace testing_support
