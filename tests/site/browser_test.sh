#!/usr/bin/env bash
# browser_test.sh STAGE WORK NODE_DIR ARTIFACTS: the site through lighttpd in
# headless Chromium (browser_test.mjs). STAGE is an install prefix, WORK a
# scratch folder for the server's state, NODE_DIR the folder that
# browser_setup.sh filled with the npm packages, ARTIFACTS where the
# screenshots go. The browser is Debian's chromium, found on PATH, or the one
# that TALVINOR_CHROMIUM names. Exit code 77 (skipped) when Chromium, node or
# lighttpd is not installed.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 STAGE WORK NODE_DIR ARTIFACTS" >&2; exit 2; }
stage=$(cd "$1" && pwd)
work=$(mkdir -p "$2" && cd "$2" && pwd)
node_dir=$(cd "$3" && pwd)
artifacts=$(mkdir -p "$4" && cd "$4" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=servers.sh
. "$here/servers.sh"

chromium=${TALVINOR_CHROMIUM:-$(command -v chromium || true)}
if [ -z "$chromium" ] || [ ! -x "$chromium" ]; then
  echo "SKIP: chromium is not installed (scripts/install-deps.sh --test)"
  exit 77
fi
for program in node lighttpd sqlite3; do
  site_sbin "$program" >/dev/null || { echo "SKIP: $program is not installed (scripts/install-deps.sh --test)"; exit 77; }
done

trap site_cleanup EXIT
trap 'exit 130' INT TERM

# What the sample database holds, for the browser test to compare with.
db=$stage/share/talvinor/dbdemos.sqlite
expect=$work/expected.json
sqlite3 -batch -noheader "$db" "
  SELECT json_object(
    'customers', (SELECT json_group_array(json_object(
                    'CustNo', CAST(c.CustNo AS INTEGER), 'Company', c.Company,
                    'orders', (SELECT json_group_array(o.OrderNo) FROM orders o WHERE o.CustNo = c.CustNo)))
                  FROM (SELECT * FROM customer ORDER BY Company, rowid) c),
    'employees', (SELECT count(*) FROM employee),
    'columns', (SELECT json_group_array(name) FROM pragma_table_info('employee')),
    'species', (SELECT json_object('id', CAST(\"Species No\" AS INTEGER), 'Category', Category,
                                   'Common_Name', Common_Name, 'header', hex(substr(Graphic, 23, 12)))
                FROM biolife ORDER BY \"Species No\" LIMIT 1),
    'redirectTarget', 'http://www.example.com/')" >"$expect"

site_start lighttpd "$stage" "$work/state"
home=$SITE_URL/cgi-bin/talvinor/

# A second server on a copy of the sample with a customer, an employee and a
# species of text outside ASCII, in UTF-8 (the sample itself is all ASCII):
# the browser must show their names as they are stored. The employee and the
# species come first in key order, so the pages show them.
text_db=$SITE_ROOT/outside-ascii.sqlite
cp "$db" "$text_db"
sqlite3 -batch "$text_db" "
  INSERT INTO customer (CustNo, Company, City) VALUES (1650, 'Müller Tauchsport GmbH', 'Köln');
  INSERT INTO employee (EmpNo, LastName, FirstName, HireDate, Salary)
    VALUES (1, 'Øster-Søgaard', 'Åse', '2004-03-27 00:00:00', 62927.00);
  INSERT INTO biolife SELECT 1, 'Lippfisch', 'Gefleckter Lippfisch', \"Species Name\", \"Length (cm)\", Length_In,
    'Lebt an felsigen Küsten – bis 66 cm', Graphic FROM biolife ORDER BY \"Species No\" LIMIT 1;"
chmod 644 "$text_db"
site_start lighttpd "$stage" "$work/state-outside-ascii" "$text_db"

rm -f "$artifacts"/*.png
SITE_HOME=$home SITE_TEXT_HOME=$SITE_URL/cgi-bin/talvinor/ SITE_PINDREL=$SITE_URL/cgi-bin/pindrel \
  SITE_EXPECT=$expect SITE_ARTIFACTS=$artifacts SITE_NODE_DIR=$node_dir SITE_CHROMIUM=$chromium \
  node "$here/browser_test.mjs"
