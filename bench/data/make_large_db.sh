#!/usr/bin/env bash
# make_large_db.sh OUT ROWS: writes a database shaped like the sample one
# (customer with its Company index, employee) with ROWS customers and ROWS
# employees, for data_scaling.sh. Needs the sqlite3 command.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 OUT ROWS" >&2; exit 2; }
out=$1
rows=$2
[[ $rows =~ ^[0-9]+$ ]] || { echo "ROWS must be a whole number" >&2; exit 2; }
rm -f "$out"
sqlite3 "$out" > /dev/null <<SQL
PRAGMA journal_mode = OFF;
PRAGMA synchronous = OFF;
CREATE TABLE customer (CustNo FLOAT PRIMARY KEY, Company VARCHAR(30), Addr1 VARCHAR(30), City VARCHAR(15));
CREATE INDEX ByCompany ON customer (Company);
CREATE TABLE employee (EmpNo INTEGER PRIMARY KEY, LastName VARCHAR(20), FirstName VARCHAR(15),
                       HireDate DATETIME, Salary FLOAT);
BEGIN;
-- Company names in an order unrelated to the numbers, so that the index
-- order and the key order differ as in the sample.
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO customer
  SELECT 1000 + i, printf('Company %08d', (i * 7919) % ($rows + 1)), printf('%d Harbour Road', i), 'Nelson Bay'
  FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $rows)
INSERT INTO employee
  SELECT i, printf('Last%d', i), printf('First%d', i), '1990-01-01 00:00:00', 20000 + i FROM n;
COMMIT;
SQL
