# Sourced by the test scripts that start servers (site/servers.sh,
# postgresql/cluster.sh and pgbouncer.sh): free_port prints a port on which
# nothing listens at 127.0.0.1 right now, chosen at random from
# TALVINOR_TEST_PORTS=FROM-TO (20000-31999 unless set:
# below the kernel's range for outgoing connections, so that no client's own
# end holds it; the servers run as an unprivileged user, so the range starts
# at 1024 or above). A server started on it may still lose the race; the
# callers then try another.
free_port() {
  local range=${TALVINOR_TEST_PORTS:-20000-31999} from to port
  from=${range%%-*} to=${range#*-}
  if [[ $range != *-* || ! $from =~ ^[0-9]+$ || ! $to =~ ^[0-9]+$ ]] || ((from < 1024 || to > 65535 || from > to)); then
    echo "TALVINOR_TEST_PORTS must be FROM-TO with 1024 <= FROM <= TO <= 65535, not '$range'" >&2
    return 1
  fi
  for _ in $(seq 20); do
    port=$((from + (RANDOM * 32768 + RANDOM) % (to - from + 1)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  echo "no free port in $from-$to after 20 tries" >&2
  return 1
}
