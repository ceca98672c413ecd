#!/usr/bin/env bash
# guide_rows.sh GUIDE PROGRAM DATABASE: the guide's page of your own over a
# real database, against what the guide says of it. PROGRAM is Talvinor with
# the guide's /cities page, DATABASE the sample database. The page shows
# min(20, the table's rows) rows (MaxRows is 20 unless set), counted with
# sqlite3 over the sample and over copies cut to fewer rows than that and to
# exactly that many; and the guide's sentence "the sample database's N
# customers ... the first M" names the sample's own count and the cap.
set -uo pipefail
export LC_ALL=C
[ $# -eq 3 ] || { echo "usage: $0 GUIDE PROGRAM DATABASE" >&2; exit 2; }
guide=$1 program=$2 database=$3
command -v sqlite3 >/dev/null || { echo "SKIP: sqlite3 is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  failures=$((failures + 1))
  printf 'FAIL %s\n     %s\n' "$1" "$2"
}
max_rows=20

# The rows of the /cities page over DB: its data rows, the heading left out.
page_rows() {
  env -i SERVER_PROTOCOL=HTTP/1.1 REQUEST_METHOD=GET SCRIPT_NAME=/cgi-bin/talvinor PATH_INFO=/cities \
    TALVINOR_ALIAS_DBDEMOS="$1" "$program" </dev/null | grep -a -o '<TR><TD>' | wc -l
}

# NAME ROWS: the sample, or a copy of it keeping its first ROWS customers.
while read -r name keep; do
  db=$database
  if [ "$keep" != all ]; then
    db=$work/$name.sqlite
    cp "$database" "$db"
    sqlite3 "$db" "DELETE FROM customer WHERE rowid NOT IN (SELECT rowid FROM customer ORDER BY rowid LIMIT $keep)"
  fi
  rows=$(sqlite3 -batch -noheader "$db" 'SELECT count(*) FROM customer')
  expected=$((rows < max_rows ? rows : max_rows))
  got=$(page_rows "$db")
  [ "$got" = "$expected" ] || fail "$name ($rows customers): the page shows $expected rows" "it shows $got"
done <<'CASES'
sample all
fewer 7
exactly 20
one-more 21
CASES

sample_rows=$(sqlite3 -batch -noheader "$database" 'SELECT count(*) FROM customer')
said=$(tr '\n' ' ' <"$guide" | grep -o "the sample database's [0-9]* customers the page shows the first [0-9]*")
expected="the sample database's $sample_rows customers the page shows the first $((sample_rows < max_rows ? sample_rows : max_rows))"
[ "$said" = "$expected" ] || fail "the guide gives the sample's count and the cap" "it says: ${said:-nothing of it}"

[ "$failures" -eq 0 ] || exit 1
echo "the guide's page shows min($max_rows, the table's rows) rows, as the guide says"
