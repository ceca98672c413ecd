#!/usr/bin/env bash
# pool.sh BUILD_DIR [CASE...]: requests/s through nginx of a pool of FastCGI
# processes reading PostgreSQL, directly and through pgbouncer, against the
# pool of the static program reading SQLite.
#
# Starts a cluster as the tests do (tests/postgresql/fixture.sh, the build's
# sample loaded, read as the SELECT-only role) and a pgbouncer in
# transaction mode in front of it (tests/postgresql/pgbouncer.sh). nginx
# (deploy/nginx-fastcgi.conf, one worker per core) sends wrk's requests to
# a pool of spawn-fcgi processes, one per core, of each of:
#   sqlite     the static talvinor, the sample file beside it
#   direct     talvinor-postgresql, TALVINOR_ALIAS_DBDEMOS naming the
#              server over its Unix socket
#   pgbouncer  talvinor-postgresql, the alias naming pgbouncer's socket
# Each process keeps its connection between requests. Each round visits
# every (case, connections) block in a shuffled order, and a block runs its
# measures back to back in a shuffled order. Before the load, each page is
# fetched from every pool and must be the CGI answer's body.
#
# Settings: BENCH_PG_POOL_SECONDS (3) per measure, BENCH_PG_POOL_ROUNDS (3),
# BENCH_PG_POOL_CONNECTIONS ("8 32"), BENCH_PG_POOL_THREADS (4, at most the
# connections), BENCH_PG_POOL_PROCESSES (the core count).
# Columns, per pool: requests/s and p99 latency (median over the rounds),
# requests/s over the sqlite pool's in the same block (median and range),
# and errors (non-2xx/3xx answers, socket errors, time-outs).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CASE...]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
build_dir=$1
shift
[ $# -gt 0 ] || set -- talvinor-customerlist talvinor-runquery talvinor-biolife talvinor-getimage-pal8
seconds=${BENCH_PG_POOL_SECONDS:-3}
rounds=${BENCH_PG_POOL_ROUNDS:-3}
read -r -a connections <<<"${BENCH_PG_POOL_CONNECTIONS:-8 32}"
threads=${BENCH_PG_POOL_THREADS:-4}
cores=$(nproc)
processes=${BENCH_PG_POOL_PROCESSES:-$cores}
deploy=$(cd "$BENCH_DIR/../deploy" && pwd)
export PATH=$PATH:/usr/sbin:/sbin
for tool in wrk curl nginx spawn-fcgi; do
  command -v "$tool" >/dev/null || bench_fail "$tool is not installed (scripts/install-deps.sh --test)"
done
nginx=$(command -v nginx) spawn_fcgi=$(command -v spawn-fcgi)

bench_init "$build_dir"
# shellcheck source=bench/common/postgresql_servers.sh
source "$(dirname "$0")/../common/postgresql_servers.sh"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid="$(id -u www-data)" --regid="$(id -g www-data)" --init-groups --)
  chmod 755 "$BENCH_WORK"
fi
talvinor=$BENCH_PREFIX/lib/cgi-bin/talvinor

# The cases: their request path and cookie; the CGI answer of each.
declare -A path_of cookie_of
names=()
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -ge 3 ] || continue
  name=${fields[0]}
  case $name in '#'*) continue ;; esac
  [ "${fields[1]}" = talvinor ] && [ "${fields[2]}" = - ] || continue
  bench_wanted "$name" "$@" || continue
  bench_case_url "${fields[@]:3}"
  path_of[$name]=$BENCH_CASE_URL
  cookie_of[$name]=$BENCH_CASE_COOKIE
  bench_capture "$BENCH_WORK/$name.answer" - "$talvinor" "${fields[@]:3}" >/dev/null
  names+=("$name")
done <"$BENCH_CASES"
[ ${#names[@]} -gt 0 ] || bench_fail "no case matches: $*"

# The servers started, and each pool's processes.
pids=()
stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
  pg_servers_stop
}
trap 'stop_all; bench_cleanup' EXIT
pg_servers_start "$BENCH_PREFIX"
server=$pg_server
bouncer=$pg_bouncer
[ ${#as_user[@]} -eq 0 ] || chmod -R u+rwX,go+rX,go-w "$BENCH_WORK"

pools=(sqlite direct pgbouncer)
declare -A program_of=([sqlite]=$talvinor [direct]=$talvinor-postgresql [pgbouncer]=$talvinor-postgresql)
declare -A alias_of=([sqlite]="" [direct]=$(cat "$server/uri") [pgbouncer]=$(cat "$bouncer/uri"))
declare -A base_of
port=$((20000 + RANDOM % 20000))
start_pool() { # POOL
  local state=$BENCH_WORK/nginx-$1 out i alias=()
  mkdir -p "$state/htdocs"
  echo ok >"$state/htdocs/index.html"
  [ ${#as_user[@]} -eq 0 ] || chown -R www-data:www-data "$state"
  port=$((port + 1))
  sed -e "s|@PREFIX@|$BENCH_PREFIX|g" -e "s|@PORT@|$port|g" -e "s|@STATE@|$state|g" \
    -e "s|@FCGIWRAP@|unix:$state/unused.socket|g" -e "s|@TALVINOR@|unix:$state/talvinor.socket|g" \
    -e "s|@DATABASE@||g" -e "s|^worker_processes .*|worker_processes $cores;|" \
    -e "s|worker_connections .*|worker_connections 1024;|" "$deploy/nginx-fastcgi.conf" >"$state/nginx.conf"
  chmod 644 "$state/nginx.conf"
  [ -z "${alias_of[$1]}" ] || alias=("TALVINOR_ALIAS_DBDEMOS=${alias_of[$1]}")
  out=$("${as_user[@]}" env -i "${alias[@]}" "$spawn_fcgi" -s "$state/talvinor.socket" -M 0600 -F "$processes" -- \
    "${program_of[$1]}" 2>&1 </dev/null)
  # shellcheck disable=SC2207  # the pids are numbers
  pids+=($(sed -n 's/.*PID: *\([0-9]*\).*/\1/p' <<<"$out"))
  env -i "${as_user[@]}" "$nginx" -e "$state/error.log" -p "$state" -c "$state/nginx.conf" -g 'daemon off;' \
    >/dev/null 2>&1 &
  pids+=($!)
  for ((i = 0; i < 100; i++)); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 0.1
  done
  [ "$i" -lt 100 ] || bench_fail "no server answers on port $port"
  base_of[$1]=http://127.0.0.1:$port/cgi-bin/talvinor
}
for pool in "${pools[@]}"; do start_pool "$pool"; done

# Every pool must send each case's CGI answer's body.
for pool in "${pools[@]}"; do
  for name in "${names[@]}"; do
    cookie=${cookie_of[$name]}
    curl -s -o "$BENCH_WORK/$name.$pool" ${cookie:+-H "Cookie: $cookie"} "${base_of[$pool]}${path_of[$name]}"
    sed '1,/^\r$/d' "$BENCH_WORK/$name.answer" | cmp -s - "$BENCH_WORK/$name.$pool" ||
      bench_fail "$pool $name: the page is not the CGI answer's body"
  done
done

# measure POOL CASE CONNECTIONS: prints "requests_per_second p99_ms errors".
measure() {
  bench_wrk "${base_of[$1]}${path_of[$2]}" "$3" "$threads" "$seconds" "${cookie_of[$2]}"
}

results=$BENCH_WORK/results
blocks=()
for name in "${names[@]}"; do
  for c in "${connections[@]}"; do blocks+=("$name $c"); done
done
echo "bench: ${#blocks[@]} blocks of ${#pools[@]} measures of ${seconds} s, $rounds rounds:" \
  "about $((${#blocks[@]} * ${#pools[@]} * rounds * seconds / 60)) min; $processes processes, $cores cores" >&2
for ((round = 1; round <= rounds; round++)); do
  while read -r name c; do
    for pool in $(printf '%s\n' "${pools[@]}" | shuf); do
      echo "$round $name $c $pool $(measure "$pool" "$name" "$c")" >>"$results"
    done
  done < <(printf '%s\n' "${blocks[@]}" | shuf)
  echo "bench: round $round done" >&2
done

echo "postgresql pool: ${seconds} s per measure, $rounds rounds, $processes processes, $cores cores; nginx"
printf '%4s %-22s %-9s %8s %6s %16s %6s\n' conn case pool req/s p99_ms req/s/sqlite errors
for c in "${connections[@]}"; do
  for name in "${names[@]}"; do
    for pool in "${pools[@]}"; do
      awk -v name="$name" -v c="$c" -v pool="$pool" '
        function median(a, n,    i, j, t) {
          for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
          return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        function range(a, n,    lo, hi, i) {
          lo = hi = a[1]
          for (i = 2; i <= n; i++) { if (a[i] < lo) lo = a[i]; if (a[i] > hi) hi = a[i] }
          return sprintf("%.2f-%.2f", lo, hi)
        }
        $2 == name && $3 == c { rps[$1, $4] = $5; p99[$1, $4] = $6; if ($4 == pool) errors += $7; if ($1 > n) n = $1 }
        END {
          for (r = 1; r <= n; r++) { q[r] = rps[r, pool]; l[r] = p99[r, pool]; qr[r] = q[r] / rps[r, "sqlite"] }
          printf "%4d %-22s %-9s %8.0f %6.2f %5.2f %10s %6d\n", c, name, pool, median(q, n), median(l, n),
            median(qr, n), range(qr, n), errors
        }' "$results"
    done
  done
done
