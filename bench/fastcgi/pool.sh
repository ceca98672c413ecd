#!/usr/bin/env bash
# pool.sh BUILD_DIR [CASE...]: is a pool of FastCGI processes fair, and how
# long is its tail, against a program that does nothing?
#
# For each Talvinor case without a body (the data pages by default:
# customer list, orders, employees, species), nginx (deploy/
# nginx-fastcgi.conf, one worker per core) sends wrk's requests to a pool
# of spawn-fcgi processes, one per core, of each of:
#   talvinor   the build's program
#   floor      fastcgi_floor.c serving through Talvinor's loop (as the
#              build's web/fastcgi_connection.cpp waits), answering from
#              memory with the page's bytes
#   libfloor   fastcgi_floor.c -DLIBRARY_LOOP: the same, through libfcgi's
#              own loop (a blocking accept in each process)
#   baseline   BENCH_POOL_BASELINE's program (another build directory, say
#              of the code before a change), when set
# Each round visits every (case, connections) block in a shuffled order, and
# a block runs its measures back to back in a shuffled order. Before the
# load, each page is fetched from every pool and must be the CGI answer.
#
# Around each measure the CPU ticks (user + system, /proc/PID/stat) of every
# process of the pool are read: their spread tells how evenly the pool
# shares the requests.
#
# The pools and the client side (nginx and wrk) may be kept to separate sets
# of cores, as if the client were another machine: BENCH_POOL_CPUS and
# BENCH_CLIENT_CPUS, each a list as taskset takes it ("0-3", "0,2,4-6").
# spawn-fcgi and so every process of each pool run on the pool's set, nginx
# and wrk on the client's; nginx starts one worker per core of the client's
# set and each pool one process per core of the pool's. Either set left
# out is every core this script may run on (both left out: all share every
# core, as a single machine serving its own load does).
#
# Settings: BENCH_POOL_SECONDS (5) per measure, BENCH_POOL_ROUNDS (3),
# BENCH_POOL_CONNECTIONS ("8 64"), BENCH_POOL_THREADS (4, at most the
# connections), BENCH_POOL_CPUS, BENCH_CLIENT_CPUS, BENCH_POOL_PROCESSES
# (the pool's core count), BENCH_POOL_BASELINE, BENCH_POOL_EXTRA
# ("NAME=PROGRAM ...": more pools of programs that read PROGRAM.answers as
# the floor does, for trying a loop out).
# Columns, per pool: requests/s and p99 latency (median over the rounds),
# the ratios to libfloor's in the same block (median and range over the
# rounds), the CPU ticks per process over all rounds (least and most),
# errors (non-2xx/3xx answers, socket errors, time-outs), then how busy the
# cores were during the pool's measures (median over the rounds, in % of
# the set's core time): pool_own, the pool's processes' ticks over the pool
# set's; pool_set and client_set, every process's time on each set as
# /proc/stat counts it (other work on the host included). A set near 100 %
# is the limit of its side. When the sets are one, the two are the same.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CASE...]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
build_dir=$1
shift
[ $# -gt 0 ] || set -- talvinor-customerlist talvinor-runquery talvinor-employeelist talvinor-biolife
seconds=${BENCH_POOL_SECONDS:-5}
rounds=${BENCH_POOL_ROUNDS:-3}
read -r -a connections <<<"${BENCH_POOL_CONNECTIONS:-8 64}"
threads=${BENCH_POOL_THREADS:-4}
# The core sets, each as a list and as the numbers of its cores.
all_cpus=$(taskset -pc $$ | sed 's/.*: *//')
pool_cpus=${BENCH_POOL_CPUS:-$all_cpus}
client_cpus=${BENCH_CLIENT_CPUS:-$all_cpus}
cpu_numbers() { # LIST: the cores of a taskset list, one a line
  local part
  tr ',' '\n' <<<"$1" | while read -r part; do
    case $part in
      *-*) seq "${part%-*}" "${part#*-}" ;;
      *) echo "$part" ;;
    esac
  done
}
for list in "$pool_cpus" "$client_cpus"; do
  [[ $list =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] || bench_fail "not a list of cores: $list"
  taskset -c "$list" true 2>/dev/null || bench_fail "cannot run on cores $list"
done
pool_cores=$(taskset -c "$pool_cpus" nproc)
client_cores=$(taskset -c "$client_cpus" nproc)
processes=${BENCH_POOL_PROCESSES:-$pool_cores}
ticks_per_second=$(getconf CLK_TCK)
baseline_dir=${BENCH_POOL_BASELINE:-}
read -r -a extra <<<"${BENCH_POOL_EXTRA:-}"

bench_init "$build_dir"
# shellcheck source=bench/common/pool.sh
source "$BENCH_COMMON/pool.sh"
pool_init "$@"

# The pools' programs, each an install of its own (the floors with the
# answers beside them).
pools=(talvinor floor libfloor)
declare -A program_of=([talvinor]=$BENCH_CGI_DIR/talvinor)
floor_program() { # NAME PROGRAM: PROGRAM in a folder of its own with its answers
  mkdir -p "$BENCH_WORK/$1"
  cp "$2" "$BENCH_WORK/$1/talvinor"
  for name in "${names[@]}"; do printf '%s\t%s\n' "${path_of[$name]}" "$BENCH_WORK/$name.answer"; done \
    >"$BENCH_WORK/$1/talvinor.answers"
  program_of[$1]=$BENCH_WORK/$1/talvinor
}
floor_program floor "$(bench_compile fastcgi_floor "$BENCH_DIR/fastcgi/fastcgi_floor.c" -lfcgi)"
floor_program libfloor "$(bench_compile fastcgi_floor_library "$BENCH_DIR/fastcgi/fastcgi_floor.c" -DLIBRARY_LOOP -lfcgi)"
if [ -n "$baseline_dir" ]; then
  bench_install "$baseline_dir" "$BENCH_WORK/baseline"
  pools+=(baseline)
  program_of[baseline]=$BENCH_WORK/baseline/lib/cgi-bin/talvinor
fi
for pair in "${extra[@]}"; do
  floor_program "${pair%%=*}" "${pair#*=}"
  pools+=("${pair%%=*}")
done
[ ${#as_user[@]} -eq 0 ] || chmod -R u+rwX,go+rX,go-w "$BENCH_WORK"

trap 'pool_stop; bench_cleanup' EXIT
for pool in "${pools[@]}"; do
  pool_start "$pool" "${program_of[$pool]}" "$processes" "$pool_cpus" "$client_cores" "$client_cpus"
done
pool_check

# ticks POOL: "PID TICKS" of each process of the pool.
ticks() {
  local pid
  for pid in ${pool_pids[$1]}; do
    awk -v pid="$pid" '{ sub(/^.*\) /, ""); print pid, $12 + $13 }' "/proc/$pid/stat"
  done
}

# busy LIST: the busy and the whole ticks of the cores of LIST so far, as
# /proc/stat counts them (busy: all but idle and waiting for a disk).
busy() {
  awk -v cores=" $(cpu_numbers "$1" | tr '\n' ' ')" '
    $1 ~ /^cpu[0-9]/ && index(cores, " " substr($1, 4) " ") {
      busy += $2 + $3 + $4 + $7 + $8 + $9; all += $2 + $3 + $4 + $5 + $6 + $7 + $8 + $9
    }
    END { print busy, all }' /proc/stat
}

# measure POOL CASE CONNECTIONS: prints "requests_per_second p99_ms errors
# pool_set% client_set%", wrk run on the client's cores.
measure() {
  local pool_before client_before figures
  pool_before=$(busy "$pool_cpus") client_before=$(busy "$client_cpus")
  figures=$(
    taskset -pc "$client_cpus" "$BASHPID" >/dev/null
    bench_wrk "${base_of[$1]}${path_of[$2]}" "$3" "$threads" "$seconds" "${cookie_of[$2]}"
  )
  echo "$figures" "$(share "$pool_before" "$(busy "$pool_cpus")")" \
    "$(share "$client_before" "$(busy "$client_cpus")")"
}
share() { # "BUSY ALL" before, after: the busy share between, in %
  local -a a b
  read -r -a a <<<"$1"
  read -r -a b <<<"$2"
  awk -v busy=$((b[0] - a[0])) -v all=$((b[1] - a[1])) 'BEGIN { printf "%.0f", all ? 100 * busy / all : 0 }'
}

results=$BENCH_WORK/results
blocks=()
for name in "${names[@]}"; do
  for c in "${connections[@]}"; do blocks+=("$name $c"); done
done
echo "bench: ${#blocks[@]} blocks of ${#pools[@]} measures of ${seconds} s, $rounds rounds:" \
  "about $((${#blocks[@]} * ${#pools[@]} * rounds * seconds / 60)) min; $processes processes on cores $pool_cpus," \
  "nginx ($client_cores workers) and wrk on cores $client_cpus" >&2
for ((round = 1; round <= rounds; round++)); do
  while read -r name c; do
    for pool in $(printf '%s\n' "${pools[@]}" | shuf); do
      ticks "$pool" >"$BENCH_WORK/before"
      start=$EPOCHREALTIME
      figures=$(measure "$pool" "$name" "$c")
      end=$EPOCHREALTIME
      ticks "$pool" >"$BENCH_WORK/after"
      # One line per process of the measure: its ticks.
      awk -v key="$name $c $pool" 'NR == FNR { was[$1] = $2; next } { print key, $1, $2 - was[$1] }' \
        "$BENCH_WORK/before" "$BENCH_WORK/after" >>"$BENCH_WORK/ticks"
      # The pool's own share of its cores' time over the measure.
      own=$(awk -v span="$end - $start" -v cores="$pool_cores" -v hz="$ticks_per_second" '
        NR == FNR { was[$1] = $2; next } { sum += $2 - was[$1] }
        END { split(span, t, " - "); printf "%.0f", 100 * sum / (cores * hz * (t[1] - t[2])) }' \
        "$BENCH_WORK/before" "$BENCH_WORK/after")
      echo "$round $name $c $pool $figures $own" >>"$results"
    done
  done < <(printf '%s\n' "${blocks[@]}" | shuf)
  echo "bench: round $round done" >&2
done

echo "pool: ${seconds} s per measure, $rounds rounds, $processes processes on cores $pool_cpus" \
  "($pool_cores); nginx with $client_cores workers and wrk on cores $client_cpus ($client_cores)"
printf '%4s %-22s %-9s %8s %6s %16s %16s %12s %6s %8s %8s %10s\n' \
  conn case pool req/s p99_ms req/s/libfloor p99/libfloor cpu_ticks errors pool_own pool_set client_set
for c in "${connections[@]}"; do
  for name in "${names[@]}"; do
    for pool in "${pools[@]}"; do
      cpu=$(awk -v key="$name $c $pool" '
        $1 " " $2 " " $3 == key { sum[$4] += $5 }
        END { lo = -1; for (p in sum) { if (lo < 0 || sum[p] < lo) lo = sum[p]; if (sum[p] > hi) hi = sum[p] }
              printf "%d-%d", lo, hi }' "$BENCH_WORK/ticks")
      awk -v name="$name" -v c="$c" -v pool="$pool" -v cpu="$cpu" "$BENCH_AWK_STATS"'
        $2 == name && $3 == c {
          rps[$1, $4] = $5; p99[$1, $4] = $6; if ($1 > n) n = $1
          if ($4 == pool) { errors += $7; pool_set[$1] = $8; client_set[$1] = $9; own[$1] = $10 }
        }
        END {
          for (r = 1; r <= n; r++) {
            q[r] = rps[r, pool]; l[r] = p99[r, pool]
            qr[r] = q[r] / rps[r, "libfloor"]; lr[r] = l[r] / p99[r, "libfloor"]
          }
          printf "%4d %-22s %-9s %8.0f %6.2f %5.2f %10s %5.2f %10s %12s %6d %8d %8d %10d\n", c, name, pool,
            median(q, n), median(l, n), median(qr, n), range(qr, n), median(lr, n), range(lr, n), cpu, errors,
            median(own, n), median(pool_set, n), median(client_set, n)
        }' "$results"
    done
  done
done
