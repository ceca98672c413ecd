# Sourced by the benchmarks of bench/postgresql/, after lib.sh: the
# servers they read, started as the tests start theirs (tests/postgresql/).
#   pg_servers_start STAGE  the sample of the installed STAGE loaded into a
#                           new cluster in $BENCH_WORK/server ($pg_server:
#                           its env, uri and tcp_uri), and a pgbouncer in
#                           transaction mode in front ($pg_bouncer: env, uri)
#   pg_servers_stop         stops both (nothing when they are not running)
pg_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tests/postgresql" && pwd)
pg_server=$BENCH_WORK/server
pg_bouncer=$pg_server/bouncer

pg_servers_start() {
  "$pg_tests/fixture.sh" start "$pg_server" "$1" >"$BENCH_WORK/server.log" 2>&1 ||
    bench_fail "the cluster did not start: $(tail -3 "$BENCH_WORK/server.log")"
  "$pg_tests/pgbouncer.sh" start "$pg_bouncer" "$pg_server/env" >>"$BENCH_WORK/server.log" 2>&1 ||
    bench_fail "pgbouncer did not start: $(tail -3 "$BENCH_WORK/server.log")"
}

pg_servers_stop() {
  "$pg_tests/pgbouncer.sh" stop "$pg_bouncer" >/dev/null 2>&1 || true
  "$pg_tests/fixture.sh" stop "$pg_server" >/dev/null 2>&1 || true
}
