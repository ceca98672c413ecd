# shellcheck shell=bash
# Pools of FastCGI processes behind nginx, for the scripts that measure them
# with wrk (fastcgi/pool.sh, postgresql/pool.sh). Sourced after lib.sh, once
# bench_init has installed the build.
#
#   pool_init CASE...   checks the tools; as root, as_user runs the servers as
#                       www-data; names holds the cases asked for that a pool
#                       can serve (Talvinor's, without a body), path_of and
#                       cookie_of their request path and cookie, and
#                       BENCH_WORK/NAME.answer each one's CGI answer
#   pool_start POOL PROGRAM PROCESSES POOL_CPUS WORKERS CLIENT_CPUS [VAR=VALUE...]
#                       PROCESSES spawn-fcgi processes of PROGRAM on the cores
#                       POOL_CPUS, with exactly the environment VAR=VALUE...,
#                       behind an nginx of WORKERS workers on CLIENT_CPUS
#                       (deploy/nginx-fastcgi.conf); pool_pids[POOL] holds the
#                       processes' ids, base_of[POOL] the program's URL
#   pool_check          every pool sends each case's CGI answer's body
#   pool_stop           ends every process that pool_start started

pool_init() {
  local tool name fields
  export PATH=$PATH:/usr/sbin:/sbin
  for tool in wrk curl nginx spawn-fcgi; do
    command -v "$tool" >/dev/null || bench_fail "$tool is not installed (scripts/install-deps.sh --test)"
  done
  pool_nginx=$(command -v nginx) pool_spawn_fcgi=$(command -v spawn-fcgi)
  pool_deploy=$(cd "$BENCH_DIR/../deploy" && pwd)
  as_user=()
  if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid="$(id -u www-data)" --regid="$(id -g www-data)" --init-groups --)
    chmod 755 "$BENCH_WORK"
  fi
  declare -gA path_of cookie_of pool_pids base_of
  names=() pids=()
  while IFS=$'\t' read -r -a fields; do
    [ ${#fields[@]} -ge 3 ] || continue
    name=${fields[0]}
    case $name in '#'*) continue ;; esac
    [ "${fields[1]}" = talvinor ] && [ "${fields[2]}" = - ] || continue
    bench_wanted "$name" "$@" || continue
    bench_case_url "${fields[@]:3}"
    path_of[$name]=$BENCH_CASE_URL
    cookie_of[$name]=$BENCH_CASE_COOKIE
    bench_capture "$BENCH_WORK/$name.answer" - "$BENCH_CGI_DIR/talvinor" "${fields[@]:3}" >/dev/null
    names+=("$name")
  done <"$BENCH_CASES"
  [ ${#names[@]} -gt 0 ] || bench_fail "no case matches: $*"
  pool_port=$((20000 + RANDOM % 20000))
}

pool_start() {
  local pool=$1 program=$2 processes=$3 pool_cpus=$4 workers=$5 client_cpus=$6
  shift 6
  local state=$BENCH_WORK/nginx-$pool out i
  mkdir -p "$state/htdocs"
  echo ok >"$state/htdocs/index.html"
  [ ${#as_user[@]} -eq 0 ] || chown -R www-data:www-data "$state"
  pool_port=$((pool_port + 1))
  sed -e "s|@PREFIX@|$BENCH_PREFIX|g" -e "s|@PORT@|$pool_port|g" -e "s|@STATE@|$state|g" \
    -e "s|@FCGIWRAP@|unix:$state/unused.socket|g" -e "s|@TALVINOR@|unix:$state/talvinor.socket|g" \
    -e "s|@DATABASE@||g" -e "s|^worker_processes .*|worker_processes $workers;|" \
    -e "s|worker_connections .*|worker_connections 1024;|" "$pool_deploy/nginx-fastcgi.conf" >"$state/nginx.conf"
  chmod 644 "$state/nginx.conf"
  out=$(taskset -c "$pool_cpus" "${as_user[@]}" env -i "$@" "$pool_spawn_fcgi" -s "$state/talvinor.socket" -M 0600 \
    -F "$processes" -- "$program" 2>&1 </dev/null)
  pool_pids[$pool]=$(sed -n 's/.*PID: *\([0-9]*\).*/\1/p' <<<"$out" | tr '\n' ' ')
  # shellcheck disable=SC2206  # the pids are numbers
  pids+=(${pool_pids[$pool]})
  taskset -c "$client_cpus" env -i "${as_user[@]}" "$pool_nginx" -e "$state/error.log" -p "$state" \
    -c "$state/nginx.conf" -g 'daemon off;' >/dev/null 2>&1 &
  pids+=($!)
  for ((i = 0; i < 100; i++)); do
    curl -s -o /dev/null "http://127.0.0.1:$pool_port/" && break
    sleep 0.1
  done
  [ "$i" -lt 100 ] || bench_fail "no server answers on port $pool_port"
  base_of[$pool]=http://127.0.0.1:$pool_port/cgi-bin/talvinor
}

pool_check() {
  local pool name cookie
  for pool in "${!base_of[@]}"; do
    for name in "${names[@]}"; do
      cookie=${cookie_of[$name]}
      curl -s -o "$BENCH_WORK/$name.$pool" ${cookie:+-H "Cookie: $cookie"} "${base_of[$pool]}${path_of[$name]}"
      sed '1,/^\r$/d' "$BENCH_WORK/$name.answer" | cmp -s - "$BENCH_WORK/$name.$pool" ||
        bench_fail "$pool $name: the page is not the CGI answer's body"
    done
  done
}

pool_stop() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
