#!/usr/bin/env bash
# Starts Postvault on its bundled sample data on a fresh Debian 12 machine: installs what
# is needed, builds, makes the sample profile and starts the program with it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
exec build/bin/postvault "$@"
