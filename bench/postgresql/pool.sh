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
all_cpus=$(taskset -pc $$ | sed 's/.*: *//')

bench_init "$build_dir"
# shellcheck source=bench/common/postgresql_servers.sh
source "$(dirname "$0")/../common/postgresql_servers.sh"
# shellcheck source=bench/common/pool.sh
source "$BENCH_COMMON/pool.sh"
pool_init "$@"
talvinor=$BENCH_CGI_DIR/talvinor

trap 'pool_stop; pg_servers_stop; bench_cleanup' EXIT
pg_servers_start "$BENCH_PREFIX"
server=$pg_server
bouncer=$pg_bouncer
[ ${#as_user[@]} -eq 0 ] || chmod -R u+rwX,go+rX,go-w "$BENCH_WORK"

pools=(sqlite direct pgbouncer)
declare -A program_of=([sqlite]=$talvinor [direct]=$talvinor-postgresql [pgbouncer]=$talvinor-postgresql)
declare -A alias_of=([sqlite]="" [direct]=$(cat "$server/uri") [pgbouncer]=$(cat "$bouncer/uri"))
for pool in "${pools[@]}"; do
  alias=()
  [ -z "${alias_of[$pool]}" ] || alias=("TALVINOR_ALIAS_DBDEMOS=${alias_of[$pool]}")
  pool_start "$pool" "${program_of[$pool]}" "$processes" "$all_cpus" "$cores" "$all_cpus" "${alias[@]}"
done
pool_check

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
      awk -v name="$name" -v c="$c" -v pool="$pool" "$BENCH_AWK_STATS"'
        $2 == name && $3 == c { rps[$1, $4] = $5; p99[$1, $4] = $6; if ($4 == pool) errors += $7; if ($1 > n) n = $1 }
        END {
          for (r = 1; r <= n; r++) { q[r] = rps[r, pool]; l[r] = p99[r, pool]; qr[r] = q[r] / rps[r, "sqlite"] }
          printf "%4d %-22s %-9s %8.0f %6.2f %5.2f %10s %6d\n", c, name, pool, median(q, n), median(l, n),
            median(qr, n), range(qr, n), errors
        }' "$results"
    done
  done
done
