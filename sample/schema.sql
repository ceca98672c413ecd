-- The sample database: the customers of a diving-equipment wholesaler, their
-- orders, its employees, and a catalogue of reef and ocean fish with a
-- picture of each.
--
-- Declared column types name the field kind the program gives each column;
-- dates and times are ISO 8601 text. See README.md.

CREATE TABLE customer (
  CustNo FLOAT PRIMARY KEY,
  Company VARCHAR(30),
  Addr1 VARCHAR(30),
  Addr2 VARCHAR(30),
  City VARCHAR(15),
  State VARCHAR(20),
  Zip VARCHAR(10),
  Country VARCHAR(20),
  Phone VARCHAR(15),
  FAX VARCHAR(15),
  TaxRate FLOAT,
  Contact VARCHAR(20),
  LastInvoiceDate DATETIME
);

-- The customer list reads customers in company order through this index.
-- It holds the customer number as well, so that the list reads both its
-- columns from the index alone, without looking up each row in the table;
-- customers of one company come in customer number order.
CREATE INDEX customer_company ON customer (Company, CustNo);

CREATE TABLE employee (
  EmpNo INTEGER PRIMARY KEY,
  LastName VARCHAR(20),
  FirstName VARCHAR(15),
  PhoneExt VARCHAR(4),
  HireDate DATETIME,
  Salary MONEY
);

CREATE TABLE orders (
  OrderNo INTEGER PRIMARY KEY,
  CustNo FLOAT NOT NULL REFERENCES customer (CustNo),
  SaleDate DATETIME,
  ShipDate DATETIME,
  EmpNo INTEGER REFERENCES employee (EmpNo),
  ShipVia VARCHAR(7),
  Terms VARCHAR(7),
  PaymentMethod VARCHAR(8),
  ItemsTotal MONEY,
  TaxRate FLOAT,
  Freight MONEY,
  AmountPaid MONEY
);

-- The orders page selects one customer's orders through this index, so that
-- a large orders table is not read whole for it.
CREATE INDEX orders_custno ON orders (CustNo);

CREATE TABLE biolife (
  "Species No" FLOAT PRIMARY KEY,
  Category VARCHAR(15),
  Common_Name VARCHAR(30),
  "Species Name" VARCHAR(40),
  "Length (cm)" FLOAT,
  Length_In FLOAT,
  Notes MEMO,
  Graphic GRAPHIC
);
