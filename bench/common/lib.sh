# shellcheck shell=bash
# Helpers shared by the benchmark scripts of bench/. Source it from bash, from
# a script one folder below bench/:
#
#   source "$(dirname "$0")/../common/lib.sh"
#   bench_init BUILD_DIR          # temp work dir, build installed into a temp prefix
#   bench_floor SIZE              # path of a floor program that writes SIZE bytes
#   bench_request NAME PROGRAM STDIN ENV...   # times one CGI request, prints a row
#
# BENCH_DIR is bench/, BENCH_COMMON this folder and BENCH_CASES the requests
# every benchmark makes (cases.tsv, whose request bodies lie beside it).
#
# Settings from the environment: BENCH_RUNS (default 300) timed runs per
# command, split into BENCH_ROUNDS (default 5) rounds, each after BENCH_WARMUP
# (default 20) warm-up runs; BENCH_KEEP=1 keeps the work directory (with
# each case's answer and hyperfine's CSV export) and prints where it is.
# BENCH_REWRITE=1 writes every installed program and every floor anew in
# large pieces (bench_rewrite) before it runs.

BENCH_COMMON=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
BENCH_DIR=$(dirname "$BENCH_COMMON")
# shellcheck disable=SC2034  # for the scripts that source this file
BENCH_CASES=$BENCH_COMMON/cases.tsv
BENCH_RUNS=${BENCH_RUNS:-300}
BENCH_WARMUP=${BENCH_WARMUP:-20}
BENCH_ROUNDS=${BENCH_ROUNDS:-5}

bench_fail() {
  echo "bench: $*" >&2
  exit 1
}

# bench_wrk URL CONNECTIONS THREADS SECONDS [COOKIE]: wrk's load on URL
# (threads at most the connections); prints "requests_per_second p99_ms
# errors", errors counting non-2xx/3xx answers, socket errors and
# time-outs. Fails when wrk gives no figure.
bench_wrk() {
  local url=$1 c=$2 t=$3 seconds=$4 cookie=${5:-} out
  [ "$t" -le "$c" ] || t=$c
  out=$(wrk -t "$t" -c "$c" -d "${seconds}s" --timeout 10s --latency ${cookie:+-H "Cookie: $cookie"} "$url")
  awk '
    function ms(text) {
      if (text ~ /us$/) return text * 0.001
      if (text ~ /ms$/) return text + 0
      if (text ~ /m$/) return text * 60000
      return text * 1000
    }
    /^Requests\/sec:/ { rps = $2 }
    /^ +99%/ { p99 = ms($2) }
    /Non-2xx or 3xx responses:/ { errors += $NF }
    /Socket errors:/ { gsub(/[^0-9 ]/, " "); for (i = 1; i <= NF; i++) errors += $i }
    END { if (rps == "" || p99 == "") exit 1; printf "%s %.3f %d\n", rps, p99, errors }' <<<"$out" ||
    bench_fail "wrk gave no figure: $out"
}

# BENCH_AWK_STATS: awk functions for the scripts' summaries, put before an
# awk program (awk "$BENCH_AWK_STATS"'...'): median(a, n), the median of
# a[1] to a[n] (which it leaves sorted: awk passes arrays by reference), and
# range(a, n, digits), their least and most as "LEAST-MOST" with digits
# decimals (2 when not given).
# shellcheck disable=SC2034  # for the scripts that source this file
BENCH_AWK_STATS='
  function median(a, n,    i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  function range(a, n, digits,    lo, hi, i) {
    lo = hi = a[1]
    for (i = 2; i <= n; i++) { if (a[i] < lo) lo = a[i]; if (a[i] > hi) hi = a[i] }
    if (digits == "") digits = 2
    return sprintf("%." digits "f-%." digits "f", lo, hi)
  }'

# bench_rewrite FILE...: writes each file anew with cp, in large pieces. The
# kernel keeps a file written in large pieces in large page-cache folios,
# and a program started from it maps its pages with fewer faults: the
# customer list starts 100 us sooner, the confined floor 57 us
# (results/cgi.md). cmake --install and the linker write in small pieces,
# so the installed programs and the floors are alike; a program installed
# by the package manager or read back from disk may be of the other kind,
# and so is a tool set beside ours (picture/jpeg_vs_cjpeg.sh's cjpeg).
bench_rewrite() {
  local file
  for file in "$@"; do
    if ! cp -p "$file" "$file.rewritten" || ! mv "$file.rewritten" "$file"; then
      bench_fail "cannot write $file anew"
    fi
  done
}

bench_cleanup() {
  if [ "${BENCH_KEEP:-0}" = 1 ]; then
    echo "bench: work directory kept in $BENCH_WORK" >&2
  else
    rm -rf "$BENCH_WORK"
  fi
}

# bench_init BUILD_DIR: makes BENCH_WORK, installs the build into
# BENCH_PREFIX inside it and builds the stdin launcher. Removes the work
# directory when the script exits.
bench_init() {
  local build_dir=$1
  [ -f "$build_dir/CMakeCache.txt" ] || bench_fail "$build_dir is not a configured build directory"
  BENCH_BUILD_DIR=$(cd "$build_dir" && pwd)
  command -v hyperfine >/dev/null || bench_fail "hyperfine is not installed (scripts/install-deps.sh)"
  BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/talvinor-bench.XXXXXX")
  trap bench_cleanup EXIT
  BENCH_PREFIX=$BENCH_WORK/prefix
  bench_install "$build_dir" "$BENCH_PREFIX"
  # shellcheck disable=SC2034  # for the scripts that source this file
  BENCH_CGI_DIR=$BENCH_PREFIX/lib/cgi-bin
  BENCH_STDIN_EXEC=$(bench_compile stdin_exec "$BENCH_COMMON/stdin_exec.c")
}

# bench_install BUILD_DIR PREFIX: installs a configured build into PREFIX,
# every build of a run the same way (with BENCH_REWRITE=1 its programs are
# written anew in large pieces, as the floors are).
bench_install() {
  local build_dir=$1 prefix=$2 log
  [ -f "$build_dir/CMakeCache.txt" ] || bench_fail "$build_dir is not a configured build directory"
  log=$BENCH_WORK/install-$(basename "$prefix").log
  cmake --install "$build_dir" --prefix "$prefix" >"$log" 2>&1 ||
    bench_fail "cmake --install $build_dir failed: $(cat "$log")"
  if [ "${BENCH_REWRITE:-0}" = 1 ]; then bench_rewrite "$prefix"/lib/cgi-bin/*; fi
}

# bench_instructions NAME STDIN ENV... -- COMMAND...: callgrind's count of
# instructions for one run of COMMAND with exactly the environment ENV and
# STDIN (a file, or - for /dev/null); the profile is left in
# BENCH_PROFILES (the work directory by default) as NAME.callgrind.
bench_instructions() {
  local name=$1 input=$2 profiles=${BENCH_PROFILES:-$BENCH_WORK}
  shift 2
  local env=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  [ "$input" = - ] && input=/dev/null
  env -i "${env[@]}" valgrind --tool=callgrind --callgrind-out-file="$profiles/$name.callgrind" "$@" \
    <"$input" >/dev/null 2>"$BENCH_WORK/$name.valgrind" ||
    bench_fail "$name: valgrind failed: $(tail -5 "$BENCH_WORK/$name.valgrind")"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$BENCH_WORK/$name.valgrind"
}

# bench_faults RUNS STDIN ENV... -- COMMAND...: the median of RUNS runs' minor
# page faults of COMMAND with exactly the environment ENV and STDIN (a file,
# or - for /dev/null).
bench_faults() {
  local runs=$1 input=$2 run
  shift 2
  local env=()
  while [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  [ "$input" = - ] && input=/dev/null
  for ((run = 0; run < runs; run++)); do
    env -i "${env[@]}" /usr/bin/time -f %R -o "$BENCH_WORK/faults" "$@" <"$input" >/dev/null
    cat "$BENCH_WORK/faults"
  done | sort -n | sed -n "$(((runs + 1) / 2))p"
}

# bench_compile NAME SOURCE [FLAGS...]: builds a static C program into the
# work directory (once per NAME) and prints its path. The flags come after
# the source, so that they may name libraries.
bench_compile() {
  local name=$1 source=$2
  shift 2
  local out=$BENCH_WORK/bin/$name
  if [ ! -x "$out" ]; then
    mkdir -p "$BENCH_WORK/bin"
    cc -std=c11 -O2 -static -o "$out" "$source" "$@" || bench_fail "cannot build $source"
    if [ "${BENCH_REWRITE:-0}" = 1 ]; then bench_rewrite "$out"; fi
  fi
  echo "$out"
}

# bench_floor SIZE: the floor program whose whole work is writing SIZE bytes.
bench_floor() {
  bench_compile "floor-$1" "$BENCH_COMMON/cgi_floor.c" "-DANSWER_SIZE=$1"
}

# bench_confined_floor SIZE: the same floor confining itself first with the
# least the kernel offers (no_new_privs, one Landlock rule, a filter of seven
# instructions): what a confined program cannot go below.
bench_confined_floor() {
  bench_compile "confined-floor-$1" "$BENCH_COMMON/cgi_floor.c" "-DANSWER_SIZE=$1" -DANSWER_CONFINED
}

# bench_engine_floor NAME ANSWER [BUILD TAG]: the engine floor of the case
# NAME (engine_floor.c), which asks the SQL engine for what the page asks of
# it over the installed database and writes the bytes of the file ANSWER,
# confined as the confined floor; prints its path, or nothing when the case
# reads no database. Linked with the engine library of BUILD (by default the
# build given to bench_init; TAG names the program apart), and run once, its
# answer checked against ANSWER. Linked as Talvinor is, with lld in the
# order of the code-order list of BUILD's source tree when ld.lld is there:
# the engine's code that the pages run then lies together as in the program
# (without it the engine floor of the customer list takes 6 more page
# faults and 4 to 7 percent longer). BENCH_ENGINE_DATABASE reads another database in place of
# the installed one; BENCH_ENGINE_LINK adds compile and link flags;
# BENCH_ENGINE_UNCONFINED=1 makes it confine nothing (for valgrind).
bench_engine_floor() {
  local name=$1 answer=$2 engine_build=${3:-$BENCH_BUILD_DIR} tag=${4:-}
  local database=${BENCH_ENGINE_DATABASE:-$BENCH_PREFIX/share/talvinor/dbdemos.sqlite}
  local source_dir library=$engine_build/third_party/sqlite/libtalvinor_sqlite.a
  source_dir=$(sed -n 's/^TALVINOR_SQLITE_DIR:PATH=//p' "$engine_build/CMakeCache.txt")
  if [ ! -f "$library" ] || [ ! -f "$source_dir/sqlite3.h" ]; then
    bench_fail "no engine library in $engine_build: build it first"
  fi
  local program link=() order
  order=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$engine_build/CMakeCache.txt")/scripts/code-order/code_order.txt
  if command -v ld.lld >/dev/null && [ -f "$order" ]; then
    # shellcheck disable=SC2054  # the commas are the linker's
    link=(-fuse-ld=lld "-Wl,--symbol-ordering-file=$order" -Wl,--no-warn-symbol-ordering)
  fi
  local more=()
  read -r -a more <<<"${BENCH_ENGINE_LINK:-}"
  link+=("${more[@]}")
  if [ "${BENCH_ENGINE_UNCONFINED:-0}" = 1 ]; then
    link+=(-DENGINE_UNCONFINED)
    tag+=-unconfined
  fi
  program=$(bench_compile "engine-floor$tag-$name" "$BENCH_COMMON/engine_floor.c" -I"$source_dir" \
    "-DENGINE_CASE=\"$name\"" "-DENGINE_DATABASE=\"$database\"" "-DENGINE_ANSWER=\"$answer\"" \
    "$library" -lm -Wl,--gc-sections "${link[@]}")
  local status=0
  "$program" </dev/null >"$answer.engine" || status=$?
  [ "$status" -eq 2 ] && return 0
  [ "$status" -eq 0 ] || bench_fail "$name: the engine floor exited with status $status"
  cmp -s "$answer" "$answer.engine" || bench_fail "$name: the engine floor answers differently"
  echo "$program"
}

# bench_case_input STDIN: the request body of a case's stdin field as a path,
# or - for none.
bench_case_input() {
  if [ "$1" = - ]; then echo -; else echo "$BENCH_COMMON/$1"; fi
}

# bench_fastcgi_client OUT: builds the FastCGI and CGI client of
# fastcgi_requests.cpp (with the tests' FastCGI client and the temporary
# folder it serves from, which reports through GoogleTest) as OUT.
bench_fastcgi_client() {
  c++ -O2 -std=c++20 -I"$BENCH_DIR/../tests" -o "$1" "$BENCH_COMMON/fastcgi_requests.cpp" \
    "$BENCH_DIR/../tests/support/fastcgi_client.cpp" "$BENCH_DIR/../tests/support/temp_folder.cpp" -lgtest -pthread ||
    bench_fail "cannot build the client"
}

# bench_is_static PROGRAM: true when PROGRAM needs no dynamic loader.
bench_is_static() {
  ! LC_ALL=C readelf -l "$1" 2>/dev/null | grep -q 'program interpreter'
}

# bench_capture OUT STDIN PROGRAM ENV...: runs PROGRAM once with exactly the
# environment ENV and STDIN (a file, or - for /dev/null) as standard input,
# writes its answer to OUT and prints the answer's size in bytes.
bench_capture() {
  local out=$1 input=$2 program=$3
  shift 3
  [ "$input" = - ] && input=/dev/null
  env -i "$@" "$program" <"$input" >"$out" || bench_fail "$program exited with status $? while capturing $out"
  wc -c <"$out" | tr -d ' '
}

# bench_word TEXT: TEXT as one word of a command that hyperfine splits itself.
bench_word() {
  case $1 in *"'"*) bench_fail "cannot quote $1" ;; esac
  printf "'%s'" "$1"
}

# bench_hyperfine CSV ENV... -- COMMAND...: times each command (run directly,
# no shell) with exactly the environment ENV, standard output a pipe, and
# writes hyperfine's CSV export (times in seconds) to CSV. The runs of each
# command are split into BENCH_ROUNDS rounds, the commands taking turns in an
# order shuffled anew for every round, so a change in the machine's load
# while it runs falls on all of them alike, and none always follows another.
# CSV.order holds the command's number (from 1) of each line of the export.
bench_hyperfine() {
  local csv=$1
  shift
  local env=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    env+=("$1")
    shift
  done
  shift
  local commands=("$@") rounds=() round index
  : >"$csv.order"
  for ((round = 0; round < BENCH_ROUNDS; round++)); do
    for index in $(shuf -i 1-${#commands[@]}); do
      rounds+=("${commands[index - 1]}")
      echo "$index" >>"$csv.order"
    done
  done
  env -i "${env[@]}" hyperfine -N --warmup "$BENCH_WARMUP" --runs $(((BENCH_RUNS + BENCH_ROUNDS - 1) / BENCH_ROUNDS)) \
    --output pipe --style none --export-csv "$csv" "${rounds[@]}" >"$csv.log" 2>&1 ||
    bench_fail "hyperfine failed: $(cat "$csv.log")"
}

# bench_median_ms CSV N: the median time of the N-th command (from 1) given to
# bench_hyperfine, in milliseconds: the median of its rounds' medians. Fields
# are counted from the end of the line, so a comma in a command does no harm.
bench_median_ms() {
  awk -F, -v n="$2" '
    FNR == NR { order[FNR] = $1; next }
    FNR > 1 && order[FNR - 1] == n { m[++k] = $(NF - 4) * 1000 }
    END {
      for (i = 2; i <= k; i++) for (j = i; j > 1 && m[j - 1] > m[j]; j--) { t = m[j]; m[j] = m[j - 1]; m[j - 1] = t }
      printf "%.3f", k % 2 ? m[(k + 1) / 2] : (m[k / 2] + m[k / 2 + 1]) / 2
    }' "$1.order" "$1"
}

# bench_spread_ms CSV N: the least and the most of the N-th command's round
# medians, in milliseconds, as "LEAST-MOST".
bench_spread_ms() {
  awk -F, -v n="$2" '
    FNR == NR { order[FNR] = $1; next }
    FNR > 1 && order[FNR - 1] == n { v = $(NF - 4) * 1000; if (k++ == 0 || v < lo) lo = v; if (v > hi) hi = v }
    END { printf "%.3f-%.3f", lo, hi }' "$1.order" "$1"
}

# bench_ratio_spread CSV N M: the least and the most, over the rounds, of
# the M-th command's median over the N-th's in the same round, as
# "LEAST-MOST".
bench_ratio_spread() {
  awk -F, -v n="$2" -v m="$3" '
    FNR == NR { order[FNR] = $1; next }
    FNR > 1 && order[FNR - 1] == n { a[++i] = $(NF - 4) }
    FNR > 1 && order[FNR - 1] == m { b[++j] = $(NF - 4) }
    END {
      for (r = 1; r <= i; r++) { v = b[r] / a[r]; if (r == 1 || v < lo) lo = v; if (v > hi) hi = v }
      printf "%.3f-%.3f", lo, hi
    }' "$1.order" "$1"
}

bench_table_header() {
  printf '%-24s %11s %9s %10s %9s %6s %9s %7s %s\n' case program_ms floor_ms confined_ms engine_ms ratio /confined \
    /engine 'program round medians'
}

# bench_row NAME PROGRAM_MS FLOOR_MS CONFINED_MS ENGINE_MS SPREAD: one line
# of the table: the program against the floor, the confined floor and the
# engine floor (ENGINE_MS - for a case that reads no database).
bench_row() {
  awk -v name="$1" -v p="$2" -v f="$3" -v c="$4" -v e="$5" -v s="$6" 'BEGIN {
      engine = e == "-" ? sprintf("%9s", "-") : sprintf("%9.3f", e)
      ratio = e == "-" ? sprintf("%7s", "-") : sprintf("%7.2f", p / e)
      printf "%-24s %11.3f %9.3f %10.3f %s %6.2f %9.2f %s %s\n", name, p, f, c, engine, p / f, p / c, ratio, s
    }'
}

# bench_wanted NAME [PATTERN...]: true when NAME matches one of the shell
# patterns, or when none is given.
bench_wanted() {
  [ $# -eq 1 ] && return 0
  local name=$1 pattern
  shift
  for pattern in "$@"; do
    # shellcheck disable=SC2053
    [[ $name == $pattern ]] && return 0
  done
  return 1
}

# bench_case_url VAR=VALUE...: sets BENCH_CASE_URL to the path and query
# that a case's CGI variables (PATH_INFO, QUERY_STRING) make, as a client
# would ask for it after the program's URL, and BENCH_CASE_COOKIE to its
# HTTP_COOKIE.
bench_case_url() {
  local field path_info='' query=''
  BENCH_CASE_COOKIE=''
  for field in "$@"; do
    case $field in
      PATH_INFO=*) path_info=${field#*=} ;;
      QUERY_STRING=*) query=${field#*=} ;;
      HTTP_COOKIE=*) BENCH_CASE_COOKIE=${field#*=} ;;
    esac
  done
  BENCH_CASE_URL=$path_info${query:+?$query}
}

# bench_request NAME PROGRAM STDIN ENV...: times one CGI request of PROGRAM
# (a path) against the floor and the confined floor of the same answer size,
# and the engine floor of the case when it reads the database, all in the
# same rounds, and prints its row.
#
# Without a body all run directly. With a body (STDIN a file) the program
# and both floors run through stdin_exec, and the floor once more directly:
# a program's time is the floor's direct time plus the difference between
# its launched run and the floor's, so the launcher's own cost cancels out.
bench_request() {
  local name=$1 program=$2 input=$3
  shift 3
  [ -x "$program" ] || bench_fail "$name: no program $program"
  bench_is_static "$program" ||
    echo "bench: $name: $program is dynamically linked; the floor is static" >&2
  local size floor confined engine csv=$BENCH_WORK/$name.csv
  size=$(bench_capture "$BENCH_WORK/$name.answer" "$input" "$program" "$@")
  floor=$(bench_floor "$size")
  confined=$(bench_confined_floor "$size")
  engine=$(bench_engine_floor "$name" "$BENCH_WORK/$name.answer")
  local program_ms floor_ms confined_ms engine_ms=- spread
  local program_word floor_word confined_word engine_word=()
  program_word=$(bench_word "$program")
  floor_word=$(bench_word "$floor")
  confined_word=$(bench_word "$confined")
  [ -n "$engine" ] && engine_word=("$(bench_word "$engine")")
  if [ "$input" = - ]; then
    bench_hyperfine "$csv" "$@" -- "$program_word" "$floor_word" "$confined_word" "${engine_word[@]}"
    program_ms=$(bench_median_ms "$csv" 1)
    floor_ms=$(bench_median_ms "$csv" 2)
    confined_ms=$(bench_median_ms "$csv" 3)
    [ -n "$engine" ] && engine_ms=$(bench_median_ms "$csv" 4)
    spread=$(bench_spread_ms "$csv" 1)
  else
    # The engine floor reads no request body: it runs directly.
    local launch lf
    launch="$(bench_word "$BENCH_STDIN_EXEC") $(bench_word "$input")"
    bench_hyperfine "$csv" "$@" -- "$launch $program_word" "$launch $floor_word" "$launch $confined_word" "$floor_word" \
      "${engine_word[@]}"
    floor_ms=$(bench_median_ms "$csv" 4)
    lf=$(bench_median_ms "$csv" 2)
    program_ms=$(awk -v l="$(bench_median_ms "$csv" 1)" -v lf="$lf" -v f="$floor_ms" 'BEGIN { printf "%.3f", l - lf + f }')
    confined_ms=$(awk -v l="$(bench_median_ms "$csv" 3)" -v lf="$lf" -v f="$floor_ms" 'BEGIN { printf "%.3f", l - lf + f }')
    [ -n "$engine" ] && engine_ms=$(bench_median_ms "$csv" 5)
    spread="(launched) $(bench_spread_ms "$csv" 1)"
  fi
  bench_row "$name" "$program_ms" "$floor_ms" "$confined_ms" "$engine_ms" "$spread"
}
