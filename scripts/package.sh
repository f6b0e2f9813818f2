#!/usr/bin/env bash
# Builds the Debian package of Postvault: build/postvault_<version>_amd64.deb, installable
# with `apt install ./build/postvault_*.deb`. Installs what the build needs and builds first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
rm -f build/postvault_*.deb
log=$(mktemp)
if ! (cd build && cpack -G DEB) >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  exit 1
fi
rm -f "$log"
ls build/postvault_*.deb
