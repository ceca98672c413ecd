#!/usr/bin/env bash
# browser_setup.sh NODE_DIR: installs the browser test's npm packages, exactly
# as package-lock.json gives them, into NODE_DIR/node_modules (a folder of the
# build tree, so that builds side by side never share one). Does nothing when
# NODE_DIR already holds this lock file's packages. No browser is downloaded:
# playwright-core drives the system's Chromium. Exit code 77 (skipped) when
# npm is not installed.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 NODE_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
node_dir=$1
command -v npm >/dev/null || { echo "SKIP: npm is not installed (scripts/install-deps.sh --test)"; exit 77; }

stamp=$node_dir/node_modules/.installed-lock.json
if cmp -s "$here/package-lock.json" "$stamp" && cmp -s "$here/package.json" "$node_dir/package.json"; then
  echo "npm packages of the browser test are up to date in $node_dir"
  exit 0
fi
mkdir -p "$node_dir"
cp "$here/package.json" "$here/package-lock.json" "$node_dir/"
cd "$node_dir"
PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts
cp package-lock.json "$stamp"
