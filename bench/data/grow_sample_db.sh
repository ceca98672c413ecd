#!/usr/bin/env bash
# grow_sample_db.sh SAMPLE OUT CUSTOMERS: writes OUT, the sample database
# SAMPLE grown to CUSTOMERS customers (at least the sample's own) with ten
# orders for each new customer, so that every page of the site still works
# on it. The new customers are numbered from 100001 and their companies
# named in an order unrelated to the numbers, as in the sample; the orders
# of one customer are spread over the whole table (order k goes to customer
# k modulo the new customers), as orders taken over years are. Needs the
# sqlite3 command. The orders page of customer 100000 + CUSTOMERS/2 then
# reads ten orders among CUSTOMERS*10.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 SAMPLE OUT CUSTOMERS" >&2; exit 2; }
sample=$1 out=$2 customers=$3
[[ $customers =~ ^[0-9]+$ ]] || { echo "CUSTOMERS must be a whole number" >&2; exit 2; }
have=$(sqlite3 "$sample" 'SELECT count(*) FROM customer')
extra=$((customers > have ? customers - have : 0))
rm -f "$out"
cp "$sample" "$out"
sqlite3 "$out" >/dev/null <<SQL
PRAGMA journal_mode = DELETE;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 WHERE $extra > 0 UNION ALL SELECT i + 1 FROM n WHERE i < $extra)
INSERT INTO customer
  SELECT 100000 + i, printf('Reef Supply %07d', (i * 7919) % ($extra + 1)), printf('%d Harbour Road', i), '',
         'Nelson Bay', 'NSW', '2315', 'Australia', '02-4981-2210', '02-4981-2211', 10.0, 'Megan Dorsey',
         '2023-05-03 07:58:00'
  FROM n;
WITH RECURSIVE n(k) AS (SELECT 1 WHERE $extra > 0 UNION ALL SELECT k + 1 FROM n WHERE k < $extra * 10)
INSERT INTO orders
  SELECT 1000000 + k, 100000 + 1 + (k - 1) % $extra, '2021-01-12 18:52:00', '2021-01-20 08:00:00', 50,
         'Freight', 'COD', 'Cash', 3663.95, 16.0, 40, 4290.18
  FROM n;
COMMIT;
SQL
