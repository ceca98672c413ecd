#!/usr/bin/env bash
# wrk.sh BUILD_DIR [CASE...]: requests per second under a real web server on
# loopback, driven by wrk, for each Talvinor case of cases.tsv (or the cases
# named): the page from FastCGI processes, the same page as a CGI program,
# the CGI floor (common/cgi_floor.c built for the page's answer size, with a
# header line so that the server takes it for a CGI answer), and the FastCGI
# floor (fastcgi_floor.c: as many processes, in the page's place, answering
# each request with the page's own answer from memory in the way Talvinor's
# serving loop does; the most a FastCGI program reaches through that server).
#
# Two servers, each in two instances made from the deploy/ configurations:
#   nginx     worker_processes = cores; FastCGI: nginx-fastcgi.conf with
#             cores Talvinor processes from spawn-fcgi; CGI (page and
#             floor): nginx.conf with fcgiwrap running cores children
#   lighttpd  FastCGI: lighttpd-fastcgi.conf (bin-path) with max-procs =
#             cores; CGI (page and floor): lighttpd.conf (mod_cgi)
# Everything runs as www-data when started as root, from a copy of the
# install in the work directory, as the deploy recipes do.
#
# Each round visits every (server, case, connections) block in a shuffled
# order, and a block runs its four measures (FastCGI, FastCGI floor, CGI,
# CGI floor) back to back in a shuffled order, so a change in the machine's
# load falls on them alike; a block's ratios are taken within it. Before the
# load, each page is fetched once from every mode and the bodies must be the
# same.
#
# Settings from the environment: BENCH_WRK_SECONDS (20) per measure,
# BENCH_WRK_ROUNDS (2), BENCH_WRK_CONNECTIONS ("8 32"), BENCH_WRK_SERVERS
# ("nginx lighttpd"), BENCH_WRK_THREADS (4, at most the connections),
# BENCH_WRK_BASELINE (another build directory, say of the code before a
# change: its FastCGI processes are one more measure of each block, in the
# same shuffle, and the table gains their requests/s and the ratio
# fastcgi/baseline), BENCH_WRK_LIBRARY_FLOOR=1 (the FastCGI floor once more,
# serving through libfcgi's own loop: one more measure, and the table gains
# its requests/s and the ratio lib-floor/floor).
# Columns: requests per second of each mode (median over the rounds; floor is
# the CGI floor, fcgi-floor the FastCGI floor), the ratios fastcgi/floor,
# fcgi-floor/floor, fastcgi/fcgi-floor and cgi/floor (median and range over
# the rounds),
# errors (wrk's non-2xx/3xx answers, socket errors and time-outs over every
# run of the row), and the target ratio where there is one: 10x for the
# customer list, orders page and species page, 3x for the pictures.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [CASE...]" >&2; exit 2; }
# shellcheck source=bench/common/lib.sh
source "$(dirname "$0")/../common/lib.sh"
build_dir=$1
shift
seconds=${BENCH_WRK_SECONDS:-20}
wrk_rounds=${BENCH_WRK_ROUNDS:-2}
read -r -a connections <<<"${BENCH_WRK_CONNECTIONS:-8 32}"
read -r -a servers <<<"${BENCH_WRK_SERVERS:-nginx lighttpd}"
threads=${BENCH_WRK_THREADS:-4}
baseline_dir=${BENCH_WRK_BASELINE:-}
cores=$(nproc)
deploy=$(cd "$BENCH_DIR/../deploy" && pwd)
export PATH=$PATH:/usr/sbin:/sbin

need=()
command -v wrk >/dev/null || need+=(wrk)
command -v curl >/dev/null || need+=(curl)
command -v nginx >/dev/null || need+=(nginx-light)
command -v lighttpd >/dev/null || need+=(lighttpd)
command -v spawn-fcgi >/dev/null || need+=(spawn-fcgi)
command -v fcgiwrap >/dev/null || need+=(fcgiwrap)
if [ ${#need[@]} -gt 0 ]; then
  echo "bench: installing ${need[*]}" >&2
  apt-get install -y --no-install-recommends "${need[@]}" >/dev/null
fi

nginx=$(command -v nginx) lighttpd=$(command -v lighttpd) fcgiwrap=$(command -v fcgiwrap)
spawn_fcgi=$(command -v spawn-fcgi)

bench_init "$build_dir"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid="$(id -u www-data)" --regid="$(id -g www-data)" --init-groups --)
  chmod 755 "$BENCH_WORK"
  chmod -R u+rwX,go+rX,go-w "$BENCH_PREFIX"
fi
cgi_dir=$BENCH_PREFIX/lib/cgi-bin
talvinor=$cgi_dir/talvinor
modes=(fastcgi fcgifloor cgi floor)
declare -A prefix_of=([fastcgi]=$BENCH_PREFIX [fcgifloor]=$BENCH_WORK/fcgifloor)
if [ -n "$baseline_dir" ]; then
  baseline_prefix=$BENCH_WORK/baseline
  bench_install "$baseline_dir" "$baseline_prefix"
  [ ${#as_user[@]} -eq 0 ] || chmod -R u+rwX,go+rX,go-w "$baseline_prefix"
  modes+=(baseline)
  prefix_of[baseline]=$baseline_prefix
fi
library_floor=${BENCH_WRK_LIBRARY_FLOOR:-0}
if [ "$library_floor" = 1 ]; then
  modes+=(libfloor)
  prefix_of[libfloor]=$BENCH_WORK/libfloor
fi

# The servers started, and the fcgiwrap parents, whose children do not end
# with them.
pids=() parents=()
stop_all() {
  local pid children=()
  # The parents' children are listed first: a parent makes new ones for
  # those that end while it lives.
  for pid in "${parents[@]}"; do mapfile -t -O "${#children[@]}" children < <(ps -o pid= --ppid "$pid"); done
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for pid in "${children[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; bench_cleanup' EXIT

# new_state NAME: a folder the servers' user owns, with an empty document root.
new_state() {
  local state=$BENCH_WORK/$1
  mkdir -p "$state/htdocs"
  echo ok >"$state/htdocs/index.html"
  [ ${#as_user[@]} -eq 0 ] || chown -R www-data:www-data "$state"
  echo "$state"
}

# wait_for PORT: until the server answers on PORT.
wait_for() {
  local i
  for ((i = 0; i < 100; i++)); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.1
  done
  bench_fail "no server answers on port $1"
}

port=$((20000 + RANDOM % 20000))
declare -A base_of # "server mode" -> http://127.0.0.1:PORT

# start_fcgiwrap STATE: fcgiwrap with cores children on STATE/fcgiwrap.socket,
# a socket for the servers' user only.
start_fcgiwrap() {
  env -i "${as_user[@]}" sh -c 'umask 177 && exec "$@"' sh "$fcgiwrap" -c "$cores" -s "unix:$1/fcgiwrap.socket" \
    >/dev/null 2>&1 &
  pids+=($!) parents+=($!)
}

# nginx_config TEMPLATE STATE PORT: the deploy configuration filled in.
nginx_config() {
  sed -e "s|@PREFIX@|$BENCH_PREFIX|g" -e "s|@PORT@|$3|g" -e "s|@STATE@|$2|g" \
    -e "s|@FCGIWRAP@|unix:$2/fcgiwrap.socket|g" -e "s|@TALVINOR@|unix:$2/talvinor.socket|g" \
    -e "s|@DATABASE@||g" -e "s|^worker_processes .*|worker_processes $cores;|" \
    -e "s|worker_connections .*|worker_connections 1024;|" "$1" >"$2/nginx.conf"
  chmod 644 "$2/nginx.conf"
}

start_nginx() {
  local mode=$1 state
  state=$(new_state "nginx-$mode")
  port=$((port + 1))
  if [ "$mode" != cgi ]; then
    nginx_config "$deploy/nginx-fastcgi.conf" "$state" "$port"
    local out
    out=$("${as_user[@]}" env -i "$spawn_fcgi" -s "$state/talvinor.socket" -M 0600 -F "$cores" -- "${prefix_of[$mode]}/lib/cgi-bin/talvinor" 2>&1 </dev/null)
    mapfile -t -O "${#pids[@]}" pids < <(sed -n 's/.*PID: *\([0-9]*\).*/\1/p' <<<"$out")
  else
    nginx_config "$deploy/nginx.conf" "$state" "$port"
  fi
  start_fcgiwrap "$state"
  env -i "${as_user[@]}" "$nginx" -e "$state/error.log" -p "$state" -c "$state/nginx.conf" -g 'daemon off;' >/dev/null 2>&1 &
  pids+=($!)
  wait_for "$port"
  base_of["nginx $mode"]=http://127.0.0.1:$port
}

start_lighttpd() {
  local mode=$1 state config prefix=${prefix_of[$1]:-$BENCH_PREFIX}
  state=$(new_state "lighttpd-$mode")
  port=$((port + 1))
  if [ "$mode" != cgi ]; then
    config=$state/lighttpd.conf
    sed -e "s|\"max-procs\" => [0-9]*|\"max-procs\" => $cores|" "$deploy/lighttpd-fastcgi.conf" >"$config"
    chmod 644 "$config"
  else
    config=$deploy/lighttpd.conf
  fi
  env -i TALVINOR_PREFIX="$prefix" TALVINOR_PORT="$port" TALVINOR_STATE="$state" \
    TALVINOR_ALIAS_DBDEMOS= ASAN_OPTIONS= UBSAN_OPTIONS= "${as_user[@]}" "$lighttpd" -D -f "$config" >/dev/null 2>&1 &
  pids+=($!)
  wait_for "$port"
  base_of["lighttpd $mode"]=http://127.0.0.1:$port
}

# The cases: their request path, cookie and floor.
declare -A path_of cookie_of floor_of
names=()
while IFS=$'\t' read -r -a fields; do
  [ ${#fields[@]} -ge 3 ] || continue
  name=${fields[0]}
  case $name in '#'*) continue ;; esac
  [ "${fields[1]}" = talvinor ] || continue
  [ "${fields[2]}" = - ] || continue # wrk sends no bodies here
  bench_wanted "$name" "$@" || continue
  bench_case_url "${fields[@]:3}"
  path_of[$name]=$BENCH_CASE_URL
  cookie_of[$name]=$BENCH_CASE_COOKIE
  size=$(bench_capture "$BENCH_WORK/$name.answer" - "$talvinor" "${fields[@]:3}")
  floor=$(bench_compile "floor-cgi-$size" "$BENCH_COMMON/cgi_floor.c" "-DANSWER_SIZE=$size" -DANSWER_CGI)
  cp "$floor" "$cgi_dir/floor-$size"
  floor_of[$name]=floor-$size
  names+=("$name")
done <"$BENCH_CASES"
[ ${#names[@]} -gt 0 ] || bench_fail "no case matches: $*"

# The FastCGI floors, each in an install of its own, in Talvinor's place,
# with the answers it gives beside it.
for mode in fcgifloor libfloor; do
  [ -n "${prefix_of[$mode]:-}" ] || continue
  floor_dir=${prefix_of[$mode]}/lib/cgi-bin
  mkdir -p "$floor_dir"
  if [ "$mode" = fcgifloor ]; then
    cp "$(bench_compile fastcgi_floor "$BENCH_DIR/fastcgi/fastcgi_floor.c" -lfcgi)" "$floor_dir/talvinor"
  else
    cp "$(bench_compile fastcgi_floor_library "$BENCH_DIR/fastcgi/fastcgi_floor.c" -DLIBRARY_LOOP -lfcgi)" "$floor_dir/talvinor"
  fi
  for name in "${names[@]}"; do printf '%s\t%s\n' "${path_of[$name]}" "$BENCH_WORK/$name.answer"; done \
    >"$floor_dir/talvinor.answers"
  [ ${#as_user[@]} -eq 0 ] || chmod -R u+rwX,go+rX,go-w "${prefix_of[$mode]}"
done
[ ${#as_user[@]} -eq 0 ] || chmod go+r "$BENCH_WORK"/*.answer

for server in "${servers[@]}"; do
  case $server in
    nginx | lighttpd) ;;
    *) bench_fail "unknown server $server" ;;
  esac
  for mode in "${modes[@]}"; do
    [ "$mode" = floor ] || "start_$server" "$mode"
  done
done


# url SERVER MODE CASE
url() {
  case $2 in
    floor) echo "${base_of["$1 cgi"]}/cgi-bin/${floor_of[$3]}" ;;
    *) echo "${base_of["$1 $2"]}/cgi-bin/talvinor${path_of[$3]}" ;;
  esac
}

# fetch URL CASE OUT: the body to OUT; prints the status.
fetch() {
  local cookie=${cookie_of[$2]}
  curl -s -o "$3" -w '%{http_code}' ${cookie:+-H "Cookie: $cookie"} "$1"
}

for server in "${servers[@]}"; do
  for name in "${names[@]}"; do
    fast=$(fetch "$(url "$server" fastcgi "$name")" "$name" "$BENCH_WORK/$name.$server.fastcgi")
    slow=$(fetch "$(url "$server" cgi "$name")" "$name" "$BENCH_WORK/$name.$server.cgi")
    low=$(fetch "$(url "$server" floor "$name")" "$name" /dev/null)
    if [ "$fast" != "$slow" ] || [ "$fast" -ge 400 ] || [ "$low" != 200 ]; then
      bench_fail "$server $name: status $fast from FastCGI, $slow from CGI, $low from the floor"
    fi
    cmp -s "$BENCH_WORK/$name.$server.fastcgi" "$BENCH_WORK/$name.$server.cgi" ||
      bench_fail "$server $name: the FastCGI page is not the CGI page"
    # The other FastCGI processes must send the same page too.
    for mode in "${modes[@]}"; do
      case $mode in fastcgi | cgi | floor) continue ;; esac
      other=$(fetch "$(url "$server" "$mode" "$name")" "$name" "$BENCH_WORK/$name.$server.$mode")
      if [ "$other" != "$fast" ] || ! cmp -s "$BENCH_WORK/$name.$server.$mode" "$BENCH_WORK/$name.$server.cgi"; then
        bench_fail "$server $name: the $mode FastCGI page is not the CGI page"
      fi
    done
  done
done

# measure SERVER MODE CASE CONNECTIONS: prints "requests_per_second errors".
measure() {
  local cookie=${cookie_of[$3]} out t=$threads
  [ "$t" -le "$4" ] || t=$4
  out=$(wrk -t "$t" -c "$4" -d "${seconds}s" --timeout 10s ${cookie:+-H "Cookie: $cookie"} "$(url "$1" "$2" "$3")")
  awk '
    /^Requests\/sec:/ { rps = $2 }
    /Non-2xx or 3xx responses:/ { errors += $NF }
    /Socket errors:/ { gsub(/[^0-9 ]/, " "); for (i = 1; i <= NF; i++) errors += $i }
    END { if (rps == "") exit 1; printf "%s %d\n", rps, errors }' <<<"$out" ||
    bench_fail "wrk gave no figure: $out"
}

results=$BENCH_WORK/results
blocks=()
for server in "${servers[@]}"; do
  for name in "${names[@]}"; do
    for c in "${connections[@]}"; do blocks+=("$server $name $c"); done
  done
done
total=$((${#blocks[@]} * ${#modes[@]} * wrk_rounds * seconds))
echo "bench: ${#blocks[@]} blocks of ${#modes[@]} measures of ${seconds} s, $wrk_rounds rounds: about $((total / 60)) min; $cores cores" >&2
for ((round = 1; round <= wrk_rounds; round++)); do
  while read -r server name c; do
    for mode in $(printf '%s\n' "${modes[@]}" | shuf); do
      echo "$round $server $name $c $mode $(measure "$server" "$mode" "$name" "$c")" >>"$results"
    done
  done < <(printf '%s\n' "${blocks[@]}" | shuf)
  echo "bench: round $round done" >&2
done

echo "wrk: ${seconds} s per measure, $wrk_rounds rounds, $cores cores; requests/s"
with_baseline=0 baseline_head=()
[ -z "$baseline_dir" ] || with_baseline=1 baseline_head=(baseline fastcgi/baseline)
library_head=()
[ "$library_floor" != 1 ] || library_head=(lib-floor lib-floor/floor)
extra_format=${baseline_dir:+ %9s %16s}
[ "$library_floor" != 1 ] || extra_format+=" %10s %16s"
printf "%-8s %4s %-24s %9s %10s %9s %9s %16s %18s %18s %16s %6s %-8s$extra_format\n" \
  server conn case fastcgi fcgi-floor cgi floor fastcgi/floor fcgi-floor/floor fastcgi/fcgi-floor cgi/floor \
  errors target "${baseline_head[@]}" "${library_head[@]}"
for server in "${servers[@]}"; do
  for c in "${connections[@]}"; do
    for name in "${names[@]}"; do
      case $name in
        talvinor-customerlist | talvinor-runquery | talvinor-biolife) target=10 ;;
        talvinor-getimage-*) target=3 ;;
        *) target=- ;;
      esac
      awk -v server="$server" -v name="$name" -v c="$c" -v target="$target" -v with_baseline="$with_baseline" \
        -v with_library="$library_floor" "$BENCH_AWK_STATS"'
        $2 == server && $3 == name && $4 == c { rps[$1, $5] = $6; errors += $7; if ($1 > n) n = $1 }
        END {
          for (r = 1; r <= n; r++) {
            f[r] = rps[r, "fastcgi"]; g[r] = rps[r, "cgi"]; l[r] = rps[r, "floor"]; x[r] = rps[r, "fcgifloor"]
            fr[r] = f[r] / l[r]; gr[r] = g[r] / l[r]; xr[r] = x[r] / l[r]; fx[r] = f[r] / x[r]
            if (with_baseline) { b[r] = rps[r, "baseline"]; br[r] = f[r] / b[r] }
            if (with_library == 1) { y[r] = rps[r, "libfloor"]; yr[r] = y[r] / l[r] }
          }
          ratio = median(fr, n)
          met = target == "-" ? "-" : (ratio >= target ? target "x met" : target "x not")
          printf "%-8s %4d %-24s %9.0f %10.0f %9.0f %9.0f %5.1f %10s %7.1f %10s %7.2f %10s %5.2f %10s %6d %-8s",
            server, c, name, median(f, n), median(x, n), median(g, n), median(l, n), ratio, range(fr, n, 1),
            median(xr, n), range(xr, n, 1), median(fx, n), range(fx, n, 2), median(gr, n), range(gr, n, 1), errors, met
          if (with_baseline) printf " %9.0f %5.2f %10s", median(b, n), median(br, n), range(br, n, 2)
          if (with_library == 1) printf " %10.0f %5.1f %10s", median(y, n), median(yr, n), range(yr, n, 1)
          printf "\n"
        }' "$results"
    done
  done
done
