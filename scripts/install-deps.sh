#!/usr/bin/env bash
# Installs the Debian packages that building, serving and testing need, when
# they are missing. Uses sudo unless run as root.
set -euo pipefail
packages=(cmake g++ make pkg-config lld libgtest-dev libgmock-dev sqlite3
          libjpeg62-turbo-dev libjpeg-turbo-progs libseccomp-dev libfcgi-dev lighttpd hyperfine curl locales)
# The build patches the FastCGI library's source (third_party/fcgi).
packages+=(patch)
# The benchmark programs that TALVINOR_BENCH builds (bench/README.md), and
# perf, which counts a request's page faults (bench/cgi/faults.sh).
packages+=(libbenchmark-dev linux-perf)
# The confinement lets valgrind through when it runs the programs
# (<valgrind/valgrind.h>); callgrind measures them and orders their code.
packages+=(valgrind)
# The PostgreSQL-enabled program and its loading tool link libpq.
packages+=(libpq-dev)
# npm fetches SQLite's source (scripts/fetch-sqlite.sh) and the browser
# tests' packages; Node.js may come from elsewhere than Debian.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
# Building the Debian package (make deb, and the package test).
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--deb" ]; then
  packages+=(debhelper dpkg-dev fakeroot lintian)
fi
if [ "${1:-}" = "--test" ]; then
  packages+=(apache2 nginx fcgiwrap spawn-fcgi chromium netpbm)
  # The FastCGI pool's units: multiwatch and pkill run the pool, and
  # systemd-analyze checks the units (tests/pool/).
  packages+=(multiwatch procps systemd)
  # The PostgreSQL cases start their own servers: a primary, a standby
  # and a connection pooler in front (tests/postgresql/).
  packages+=(postgresql pgbouncer)
  # run-tests.sh also builds with clang (clang-14, Debian 12's clang).
  packages+=(clang)
  # The format check lays the code out with clang-format 14.
  packages+=(clang-format-14)
fi
# The fuzz build: clang with its sanitizer and libFuzzer runtimes.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
# The tests also run the programs under a locale other than C.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
