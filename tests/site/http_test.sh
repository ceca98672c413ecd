#!/usr/bin/env bash
# http_test.sh SERVER STAGE WORK: the whole site through one real web server
# (lighttpd, apache or nginx), as a user meets it over HTTP: every page with
# its status and content type, the cookie round trip, the redirect, every
# customer's orders, every species picture, the failure pages, Pindrel's
# echo of the server's variables, client headers named after those variables
# changing nothing, Talvinor on another database, and the lines a failure
# leaves in the server's error log.
#
# STAGE is an install prefix (the build's test stage); WORK a scratch folder
# for the servers' state and the fetched answers. Expectations come from the
# installed sample database (read with sqlite3) and from running the
# installed program directly with the same request: what the server delivers
# must be the program's own body, byte for byte. Exit code 0 when every check
# passes, 1 otherwise, 77 (skipped) when the server is not installed.
set -uo pipefail
export LC_ALL=C

[ $# -eq 3 ] || { echo "usage: $0 lighttpd|apache|nginx[-fastcgi|-system|-system-fastcgi] STAGE WORK" >&2; exit 2; }
server=$1
stage=$(cd "$2" && pwd) || exit 2
work=$(mkdir -p "$3" && cd "$3" && pwd) || exit 2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=servers.sh
. "$here/servers.sh"

case $server in
  lighttpd | lighttpd-system | lighttpd-fastcgi) needs=(lighttpd) ;;
  apache | apache-system) needs=(apache2) ;;
  apache-fastcgi) needs=(apache2 spawn-fcgi) ;;
  nginx | nginx-system) needs=(nginx fcgiwrap) ;;
  nginx-fastcgi) needs=(nginx fcgiwrap spawn-fcgi) ;;
  lighttpd-system-fastcgi) needs=(lighttpd spawn-fcgi multiwatch) ;;
  apache-system-fastcgi) needs=(apache2 spawn-fcgi multiwatch) ;;
  nginx-system-fastcgi) needs=(nginx fcgiwrap spawn-fcgi multiwatch) ;;
  *) echo "unknown server '$server'" >&2; exit 2 ;;
esac
for program in "${needs[@]}" curl sqlite3 djpeg; do
  site_sbin "$program" >/dev/null || { echo "SKIP: $program is not installed (scripts/install-deps.sh --test)"; exit 77; }
done

trap site_cleanup EXIT
trap 'exit 130' INT TERM

db=$stage/share/talvinor/dbdemos.sqlite
talvinor=$stage/lib/cgi-bin/talvinor
answers=$work/answers
rm -rf "${work:?}"/*
mkdir -p "$answers"

# --- Checks

expect_eq() {  # what expected actual; long values are shown cut short
  [ "$3" == "$2" ] || fail "$1" "expected: $(shorten "$2")" "actual:   $(shorten "$3")"
}
shorten() {
  if [ ${#1} -le 400 ]; then printf '%s' "$1"; else printf '%s...' "${1:0:400}"; fi
}
expect_has() {  # what file text: the file holds text
  grep -qF -- "$3" "$2" || fail "$1" "missing: $(shorten "$3")" "in: $2"
}
expect_lacks() {  # what file text: the file does not hold text
  ! grep -qF -- "$3" "$2" || fail "$1" "present: $(shorten "$3")" "in: $2"
}
expect_body() {  # what text: the last body is exactly text
  printf '%s' "$2" >"$BODY.expected"
  cmp -s "$BODY.expected" "$BODY" ||
    fail "$1" "expected: $(shorten "$2")" "actual:   $(shorten "$(cat "$BODY")")" "differs: $(cmp "$BODY.expected" "$BODY" 2>&1)"
}
expect_same_file() {  # what expected-file actual-file
  cmp -s "$2" "$3" || fail "$1" "differs: $2 $3" "$(cmp "$2" "$3" 2>&1)"
}
section() {
  printf -- '--- %s\n' "$1"
}

# fetch NAME URL [curl options]: one request. Leaves the body in
# answers/NAME.body and the header section in answers/NAME.head, and sets
# STATUS, TYPE and LOCATION.
fetch() {
  local name=$1 url=$2 meta
  shift 2
  BODY=$answers/$name.body
  HEAD=$answers/$name.head
  meta=$(curl -sS --max-time 60 -o "$BODY" -D "$HEAD" \
    -w '%{http_code}\n%{content_type}\n%header{location}\n' "$@" "$url") || meta=$'curl-failed\n\n'
  { IFS= read -r STATUS; IFS= read -r TYPE; IFS= read -r LOCATION; } <<<"$meta"
}

# The value of header NAME (any letter case) of the last fetch, first one.
header() {
  local line
  line=$(grep -i -m1 "^$1:" "$HEAD") || return 0
  line=${line#*:}
  line=${line# }
  printf '%s' "${line%$'\r'}"
}

# direct NAME PATH_INFO QUERY_STRING [COOKIE]: runs the installed Talvinor as
# the server would for a GET of /cgi-bin/talvinor PATH_INFO?QUERY_STRING and
# leaves its body (what follows the header section) in answers/NAME.direct.
direct() {
  local name=$1 raw=$answers/$1.raw offset=0 line
  DIRECT=$answers/$name.direct
  env -i REQUEST_METHOD=GET SERVER_PROTOCOL=HTTP/1.1 SCRIPT_NAME=/cgi-bin/talvinor \
    PATH_INFO="$2" QUERY_STRING="$3" HTTP_COOKIE="${4:-}" \
    ASAN_OPTIONS="$ASAN_OPTIONS" UBSAN_OPTIONS="$UBSAN_OPTIONS" "$talvinor" </dev/null >"$raw"
  while IFS= read -r line; do
    offset=$((offset + ${#line} + 1))
    [ "$line" != $'\r' ] || break
  done <"$raw"
  tail -c +$((offset + 1)) "$raw" >"$DIRECT"
}

# The failure page of a request whose handler raised MESSAGE, for PATH.
failure_page() {
  printf '<html><body><h1>Internal Application Error</h1>\r\n<p>%s\r\n<p><hr width="100%%"><i>%s</i></body></html>' \
    "$1" "$2"
}

sql() {
  sqlite3 -batch -noheader "$db" "$1"
}

# The number whose little-endian bytes the hexadecimal digits spell.
little_endian() {
  local hex=$1 swapped=
  while [ -n "$hex" ]; do
    swapped=${hex:0:2}$swapped
    hex=${hex:2}
  done
  echo $((16#$swapped))
}

# --- The site

check_home() {
  section "home page"
  local path i=0
  for path in / /Root /no/such/page; do
    i=$((i + 1))
    fetch "home$i" "$base$path"
    expect_eq "GET $path: status" 200 "$STATUS"
    expect_eq "GET $path: content type" text/html "$TYPE"
    direct "home$i" "$path" ""
    expect_same_file "GET $path: the program's home page" "$DIRECT" "$BODY"
    expect_eq "GET $path: the first visit counts 1" "TheCookie=1; expires=" "$(header Set-Cookie | cut -c1-21)"
  done
  local link
  for link in customerlist employeelist biolife redirect; do
    expect_has "home page links to /$link" "$BODY" "<A HREF=\"/cgi-bin/talvinor/$link\">here</A>"
  done
}

check_visit_counter() {
  section "visit counter"
  local jar=$answers/cookies.txt visit count
  for visit in 1 2 3; do
    fetch "visit$visit" "$base/" -b "$jar" -c "$jar"
    count=$(grep -a -o 'Number of hits from this browser  = [0-9]*' "$BODY")
    expect_eq "visit $visit: the page counts" "Number of hits from this browser  = $visit" "$count"
    expect_eq "visit $visit: the cookie counts" "TheCookie=$visit" "$(header Set-Cookie | cut -d';' -f1)"
  done
}

check_redirect() {
  section "redirect"
  fetch redirect "$base/redirect"
  expect_eq "redirect: status" 302 "$STATUS"
  expect_eq "redirect: Location is the redirect target" "http://www.example.com/" "$LOCATION"
  expect_has "redirect: page points there" "$BODY" '<a HREF="http://www.example.com/">here.</a>'
}

check_customers() {
  section "customer list and every customer's orders"
  fetch customerlist "$base/customerlist"
  expect_eq "customer list: status" 200 "$STATUS"
  expect_eq "customer list: content type" text/html "$TYPE"
  direct customerlist /customerlist ""
  expect_same_file "customer list: the program's page" "$DIRECT" "$BODY"
  local expected
  expected=$(sql "SELECT printf('<A HREF=\"/cgi-bin/talvinor/runquery?CustNo=%d\">%s</A><BR>', CustNo, Company)
                  FROM customer ORDER BY Company, rowid" | tr -d '\n')
  expect_has "customer list: every customer by company, linked" "$BODY" "$expected<P>"$'\r'

  # Each link as the page gives it.
  local href custno company want got links
  links=$(grep -a -o 'HREF="[^"]*/runquery?CustNo=[^"]*"' "$BODY" | cut -d'"' -f2)
  [ -n "$links" ] || fail "customer list: no link to a customer's orders"
  while IFS= read -r href; do
    [ -n "$href" ] || continue
    custno=${href##*=}
    fetch "orders$custno" "$SITE_URL$href"
    expect_eq "$href: status" 200 "$STATUS"
    expect_eq "$href: content type" text/html "$TYPE"
    company=$(sql "SELECT Company FROM customer WHERE CustNo = $custno")
    expect_has "$href: names the customer" "$BODY" "Orders for: $company"$'\r'
    want=$(sql "SELECT OrderNo FROM orders WHERE CustNo = $custno LIMIT 20" | tr '\n' ' ')
    got=$(grep -a -o '<TR><TD>[0-9]*</TD>' "$BODY" | tr -dc '0-9\n' | tr '\n' ' ')
    expect_eq "$href: the customer's orders, at most 20" "$want" "$got"
    direct "orders$custno" /runquery "CustNo=$custno"
    expect_same_file "$href: the program's page" "$DIRECT" "$BODY"
  done <<<"$links"

  # A form posted to the orders page: its body reaches the program.
  local most
  most=$(sql "SELECT CustNo FROM orders GROUP BY CustNo ORDER BY count(*) DESC, CustNo LIMIT 1")
  most=${most%.0}
  fetch orders-post "$base/runquery?CustNo=$most" --data "CustNo=$most"
  expect_eq "POST /runquery: status" 200 "$STATUS"
  expect_eq "POST /runquery: the posted customer's orders, at most 20" \
    "$(sql "SELECT OrderNo FROM orders WHERE CustNo = $most LIMIT 20" | tr '\n' ' ')" \
    "$(grep -a -o '<TR><TD>[0-9]*</TD>' "$BODY" | tr -dc '0-9\n' | tr '\n' ' ')"

  fetch orders-none "$base/runquery?CustNo=1"
  expect_eq "no customer 1: status" 200 "$STATUS"
  expect_body "no customer 1: the not-found page" "<html><body><b>Customer: 1 not found</b></body></html>"
}

check_employees() {
  section "employee catalogue"
  fetch employeelist "$base/employeelist"
  expect_eq "employee list: status" 200 "$STATUS"
  expect_eq "employee list: content type" text/html "$TYPE"
  direct employeelist /employeelist ""
  expect_same_file "employee list: the program's page" "$DIRECT" "$BODY"

  local heading
  heading="<TR>$(sql "SELECT printf('<TH BgColor=\"Gray\">%s</TH>', name) FROM pragma_table_info('employee')" |
    tr -d '\n')</TR>"$'\r'
  expect_has "employee list: grey headings, one per column" "$BODY" "$heading"

  # Data rows: silver cells on even rows, plain cells on odd ones.
  local row=0 line cells silver plain
  while IFS= read -r line; do
    [[ $line == "<TR><TD"* ]] || continue
    row=$((row + 1))
    cells=$(grep -o '<TD' <<<"$line" | wc -l)
    silver=$(grep -o '<TD BgColor="Silver">' <<<"$line" | wc -l)
    plain=$(grep -o '<TD>' <<<"$line" | wc -l)
    if ((row % 2 == 0)); then
      expect_eq "employee row $row: every cell silver" "$cells" "$silver"
    else
      expect_eq "employee row $row: no colour" "$cells" "$plain"
    fi
  done <"$BODY"
  local employees
  employees=$(sql "SELECT min(count(*), 20) FROM employee")
  expect_eq "employee list: one row per employee, at most 20" "$employees" "$row"
  expect_has "employee list: the first employee" "$BODY" \
    "<TD>$(sql "SELECT LastName FROM employee ORDER BY EmpNo LIMIT 1")</TD>"
}

check_species() {
  section "species page and every picture"
  fetch biolife "$base/biolife"
  expect_eq "species page: status" 200 "$STATUS"
  expect_eq "species page: content type" text/html "$TYPE"
  direct biolife /biolife ""
  expect_same_file "species page: the program's page" "$DIRECT" "$BODY"
  local first
  first=$(sql "SELECT printf('<TD><IMG SRC=\"/cgi-bin/talvinor/getimage?id=%d\" alt=\"[%s]\" border=\"0\"></TD>',
                \"Species No\", Common_Name) FROM biolife ORDER BY \"Species No\" LIMIT 1")
  expect_has "species page: the first species' picture" "$BODY" "$first"
  expect_has "species page: its category" "$BODY" \
    "<TD>$(sql "SELECT Category FROM biolife ORDER BY \"Species No\" LIMIT 1")</TD>"

  local id bitmap width height ppm magic dims
  while IFS='|' read -r id bitmap; do
    fetch "picture$id" "$base/getimage?id=$id"
    expect_eq "picture $id: status" 200 "$STATUS"
    expect_eq "picture $id: content type" image/jpeg "$TYPE"
    expect_eq "picture $id: starts as a JPEG" ffd8ff "$(head -c 3 "$BODY" | od -An -tx1 | tr -d ' \n')"
    # The stored bitmap's size, from its header behind the 8-byte field
    # header and the 14-byte file header: 16-bit width and height in a
    # 12-byte core header, 32-bit ones (the height signed) in the others.
    if [ "$(little_endian "${bitmap:0:8}")" -eq 12 ]; then
      width=$(little_endian "${bitmap:8:4}") height=$(little_endian "${bitmap:12:4}")
    else
      width=$(little_endian "${bitmap:8:8}") height=$(little_endian "${bitmap:16:8}")
      ((height < 2147483648)) || height=$((4294967296 - height))
    fi
    ppm=$answers/picture$id.ppm
    if djpeg -pnm -outfile "$ppm" "$BODY" 2>"$ppm.err"; then
      { IFS= read -r magic; IFS= read -r dims; } <"$ppm"
      expect_eq "picture $id: djpeg reads a picture of the stored size" "P6 $width $height" "$magic $dims"
    else
      fail "picture $id: djpeg cannot read it" "$(cat "$ppm.err")"
    fi
    direct "picture$id" /getimage "id=$id"
    expect_same_file "picture $id: the program's JPEG" "$DIRECT" "$BODY"
  done < <(sql "SELECT CAST(\"Species No\" AS INTEGER), hex(substr(Graphic, 23, 12)) FROM biolife ORDER BY 1")
}

check_failures() {
  section "failure pages"
  fetch no-picture "$base/getimage?id=abc"
  expect_eq "picture abc: status" 500 "$STATUS"
  expect_eq "picture abc: content type" text/html "$TYPE"
  expect_body "picture abc: the failure page" "$(failure_page 'Could not locate image ID' /getimage)"

  fetch bad-custno "$base/runquery?CustNo=abc"
  expect_eq "CustNo abc: status" 500 "$STATUS"
  direct bad-custno /runquery "CustNo=abc"
  expect_same_file "CustNo abc: the program's failure page" "$DIRECT" "$BODY"
  expect_has "CustNo abc: the conversion failure" "$BODY" \
    "Could not convert variant of type (String) into type (Double)"

  # The server decodes the path; the page shows it escaped.
  fetch bad-cookie "$base/a%3Cb%26c" -H 'Cookie: TheCookie=%'
  expect_eq "broken cookie: status" 500 "$STATUS"
  expect_has "broken cookie: the path, escaped" "$BODY" '<i>/a&lt;b&amp;c</i>'
  expect_eq "broken cookie: the cookie added before the failure" "TheCookie=" "$(header Set-Cookie)"
}

check_pindrel() {
  section "Pindrel"
  local admin=
  case $server in
    apache | apache-fastcgi) admin=webmaster@talvinor.test ;;
    apache-system | apache-system-fastcgi) admin=webmaster@localhost ;;  # Debian's default site
  esac
  # nginx names the server by its server_name, which is _ in Debian's
  # default site; the others by the request's host.
  local name=127.0.0.1
  case $server in nginx-system | nginx-system-fastcgi) name=_ ;; esac
  local page
  page="<html><head><title>Test CGI script</title></head><body>Server Admin = $admin<br>"
  page+="PATH_INFO = /some/path<br>SERVER_NAME = $name<br>QUERY_STRING = x=1&amp;y=%3Cb%3E+z<br></body></html>"
  # A posted body is read and not shown: the same page.
  local method body
  for method in GET POST; do
    body=()
    [ "$method" = GET ] || body=(--data-binary 'a=1&b=<2>')
    fetch "pindrel-$method" "$SITE_URL/cgi-bin/pindrel/some/path?x=1&y=%3Cb%3E+z" "${body[@]}"
    expect_eq "Pindrel $method: status" 200 "$STATUS"
    expect_eq "Pindrel $method: content type" text/html "$TYPE"
    expect_eq "Pindrel $method: Pragma" no-cache "$(header Pragma)"
    expect_eq "Pindrel $method: Cache-Control" no-cache "$(header Cache-Control)"
    expect_body "Pindrel $method: the page echoes the server's variables" "$page"
  done
  # The server decodes the path into UTF-8 bytes: the page says it is UTF-8.
  fetch pindrel-utf8 "$SITE_URL/cgi-bin/pindrel/Gr%C3%BC%C3%9Fe"
  expect_eq "Pindrel, a path in UTF-8: status" 200 "$STATUS"
  expect_eq "Pindrel, a path in UTF-8: content type" "text/html; charset=utf-8" "$TYPE"
  expect_has "Pindrel, a path in UTF-8: its bytes" "$BODY" "PATH_INFO = /Grüße<br>"
}

# The variables the server sets itself that the programs read (Talvinor's
# five, then Pindrel's), in their header spelling. Each has an HTTP_ twin
# that a client's header fills, and the programs take the twin when the
# server leaves the variable empty: the recipes empty or remove every twin.
forgeable_variables=(Path-Info Query-String Script-Name Request-Method Server-Protocol
  Systemroot Windir Comspec Server-Admin Auth-Type Gateway-Interface Path-Translated Remote-Addr
  Remote-Host Remote-Ident Remote-User Server-Name Server-Port Server-Software)

check_client_headers() {
  section "client headers named after the server's variables"
  direct forged-home "" ""
  direct forged-orders /runquery ""
  fetch forged-pindrel-plain "$SITE_URL/cgi-bin/pindrel"
  expect_eq "Pindrel without a path: status" 200 "$STATUS"
  local plain=$answers/forged-pindrel-plain.body separator name value forged i=0 twins
  twins=$(printf '%s\n' "${forgeable_variables[@]}" | tr 'a-z-' 'A-Z_' | paste -s -d '|')
  # A server names a header's twin with every sign but letters and digits
  # turned into "_", so each sign a header name may hold stands between the
  # words once.
  for separator in - _ . '!' '#' '$' '%' '&' "'" '*' + '^' '`' '|' '~'; do
    i=$((i + 1))
    forged=()
    for name in "${forgeable_variables[@]}"; do
      case $name in
        Path-Info) value=/redirect ;;
        Query-String) value=CustNo=1231 ;;
        *) value=forged ;;
      esac
      forged+=(-H "${name//-/"$separator"}: $value")
    done
    fetch "forged-home$i" "$base" "${forged[@]}"
    expect_eq "home with headers like Path${separator}Info: status" 200 "$STATUS"
    expect_same_file "home with headers like Path${separator}Info: the program's home page" \
      "$answers/forged-home.direct" "$BODY"
    fetch "forged-orders$i" "$base/runquery" "${forged[@]}"
    expect_same_file "orders with headers like Query${separator}String: the page without a customer" \
      "$answers/forged-orders.direct" "$BODY"
    fetch "forged-pindrel$i" "$SITE_URL/cgi-bin/pindrel" "${forged[@]}"
    expect_same_file "Pindrel with headers like Server${separator}Admin: the page without them" "$plain" "$BODY"
    # Every twin, including those no page shows, as a CGI program finds it.
    fetch "forged-probe$i" "$SITE_URL/cgi-bin/site-probe" "${forged[@]}"
    expect_eq "the probe with headers like Path${separator}Info: status" 200 "$STATUS"
    expect_eq "the probe with headers like Path${separator}Info: no twin holds a value" "" \
      "$(grep -a -E "^HTTP_($twins)=." "$BODY")"
  done
}

check_identity() {
  section "who the programs and the servers run as"
  local uid
  uid=$(site_program_uid)
  if ! [[ $uid =~ ^[0-9]+$ ]] || [ "$uid" -eq 0 ]; then
    fail "the programs must not run as root" "user id: ${uid:-no answer}"
  fi
  expect_eq "the programs run as $SITE_USER" "$SITE_UID" "$uid"
  # Every process of the server runs as that user too, but Apache's own
  # parent: started as root, it hands the requests to its children.
  local pid puid name processes=0 talvinors=0 apache_pid=${SITE_PIDS[-1]}
  while read -r pid puid name; do
    processes=$((processes + 1))
    [ "$name" != talvinor ] || talvinors=$((talvinors + 1))
    case $server in
      apache | apache-fastcgi) if [ "$pid" = "$apache_pid" ] && [ "$puid" -eq 0 ]; then continue; fi ;;
    esac
    expect_eq "$name ($pid) runs as $SITE_USER" "$SITE_UID" "$puid"
  done < <(site_processes)
  [ "$processes" -gt 0 ] || fail "no process of the server found"
  case $server in
    *-fastcgi) expect_eq "Talvinor's FastCGI processes" "$SITE_FASTCGI_PROCESSES" "$talvinors" ;;
    *) expect_eq "no Talvinor process outside a request" 0 "$talvinors" ;;
  esac
  case $server in
    nginx) expect_eq "fcgiwrap's socket: nginx's user only" "$SITE_UID 600" "$(stat -c '%u %a' "$SITE_FCGIWRAP_SOCKET")" ;;
    nginx-fastcgi | apache-fastcgi) expect_eq "Talvinor's socket: the server's user only" "$SITE_UID 600" \
      "$(stat -c '%u %a' "$SITE_TALVINOR_SOCKET")" ;;
    nginx-system) expect_eq "fcgiwrap's socket: nginx's user and group only" "$SITE_UID $SITE_GID 660" \
      "$(stat -c '%u %g %a' "$SITE_FCGIWRAP_SOCKET")" ;;
    *-system-fastcgi) expect_eq "Talvinor's socket: the server's user and group only" "$SITE_UID $SITE_GID 660" \
      "$(stat -c '%u %g %a' "$SITE_TALVINOR_SOCKET")" ;;
  esac
}

# The write calls of the long-lived Talvinor processes so far, summed.
talvinor_writes() {
  local pid puid name key value total=0
  while read -r pid puid name; do
    [ "$name" = talvinor ] || continue
    while read -r key value; do
      [ "$key" != syscw: ] || total=$((total + value))
    done <"/proc/$pid/io"
  done < <(site_processes)
  echo "$total"
}

check_fastcgi_answers() {
  section "Talvinor's pages come from its FastCGI processes"
  local before after
  before=$(talvinor_writes)
  fetch fastcgi-list "$base/customerlist"
  expect_eq "customer list: status" 200 "$STATUS"
  after=$(talvinor_writes)
  [ "$after" -gt "$before" ] || fail "the FastCGI processes wrote nothing for the customer list"
}

check_other_database() {
  section "Talvinor on another database"
  local other=$SITE_ROOT/other.sqlite renamed
  renamed=$(sql "SELECT Company FROM customer ORDER BY CustNo LIMIT 1")
  cp "$db" "$other"
  sqlite3 "$other" "UPDATE customer SET Company = 'Moved & Renamed Divers' WHERE CustNo = (SELECT min(CustNo) FROM customer)"
  site_stop_all
  site_start "$server" "$stage" "$work/state-other" "$other" || { fail "$server does not start with another database"; return; }
  fetch other-db "$SITE_URL/cgi-bin/talvinor/customerlist"
  expect_eq "other database: status" 200 "$STATUS"
  expect_has "other database: its customers" "$BODY" ">Moved & Renamed Divers</A>"
  expect_lacks "other database: not the sample's" "$BODY" ">$renamed</A>"

  # A name in UTF-8 in one's own data: the list says it is UTF-8.
  sqlite3 "$other" "INSERT INTO customer (CustNo, Company) VALUES (1650, 'Müller Tauchsport GmbH')"
  fetch other-db-utf8 "$SITE_URL/cgi-bin/talvinor/customerlist"
  expect_eq "other database, a name in UTF-8: content type" "text/html; charset=utf-8" "$TYPE"
  expect_has "other database, a name in UTF-8: its bytes" "$BODY" ">Müller Tauchsport GmbH</A>"
}

# The log in which the server keeps what the programs write to standard
# error (or to a FastCGI error stream): its error log; for lighttpd running
# CGI programs, its own standard error (the journal under Debian's unit),
# since it hands that to them and not its error log.
server_error_log() {
  case $server in
    lighttpd | lighttpd-system) echo stderr.log ;;
    *) echo error.log ;;
  esac
}

# expect_logged WHAT TEXT: a line holding TEXT reaches the server's error log
# (server_error_log, in the state folder of the server running now) within
# a few seconds.
expect_logged() {
  local i log
  log=$(server_error_log)
  for ((i = 0; i < 50; i++)); do
    ! grep -qaF -- "$2" "$SITE_STATE/$log" 2>/dev/null || return 0
    sleep 0.1
  done
  fail "$1" "no line of $log holds: $(shorten "$2")" "its last lines: $(tail -n 3 "$SITE_STATE/$log" 2>&1)"
}

check_error_log() {
  section "the server's error log"
  # A path of its own, so that the line found is this request's.
  local path=/log-check-$RANDOM$RANDOM
  fetch log-failure "$SITE_URL/cgi-bin/talvinor$path" -H 'Cookie: TheCookie=%'
  expect_eq "a failure for the log: status" 500 "$STATUS"
  expect_logged "the failure page's line reaches the error log" \
    "talvinor: dispatch failure page for path info \"$path\": "
  # A database moved away: the line says where the alias points and why.
  local other=$SITE_ROOT/other.sqlite
  mv "$other" "$other.moved"
  fetch log-database "$SITE_URL/cgi-bin/talvinor/customerlist"
  expect_eq "a database moved away: status" 500 "$STATUS"
  expect_logged "the database's facts reach the error log" \
    "database DBDEMOS is \"$other\" (from TALVINOR_ALIAS_DBDEMOS): No such file or directory"
  mv "$other.moved" "$other"
  # Pindrel's failure answer, a body the server says is longer than it is,
  # cannot be made through a server; its line is tested on the program.
}

site_start "$server" "$stage" "$work/state" || exit 1
base=$SITE_URL/cgi-bin/talvinor
check_identity
check_home
check_visit_counter
check_redirect
check_customers
check_employees
check_species
check_failures
check_pindrel
check_client_headers
case $server in *-fastcgi) check_fastcgi_answers ;; esac
check_other_database
check_error_log

if [ "$failures" -ne 0 ]; then
  echo "$server: $failures failed checks (answers in $answers)"
  site_print_logs
  exit 1
fi
echo "$server: the whole site answers as it should"
