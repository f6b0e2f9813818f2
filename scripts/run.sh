#!/usr/bin/env bash
# Starts Postvault on its bundled sample data on a fresh Debian 12 machine: installs what
# is needed, builds (the build also writes the sample profile into build/sample/) and
# starts the program with the sample's registry file and drive C:. Press "Load from Mailer"
# to bring the sample messages into the repository (build/bin/emlRepository.pvd).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
root=$(pwd)
export POSTVAULT_REGISTRY="${POSTVAULT_REGISTRY:-$root/build/sample/user.reg}"
export POSTVAULT_DRIVES="${POSTVAULT_DRIVES:-C=$root/build/sample/drive_c}"
# The sample's Windows profile folder, below which Thunderbird keeps its profiles.ini.
export USERPROFILE="${USERPROFILE:-$root/build/sample/drive_c/Documents and Settings/sam}"
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "postvault: no display found (DISPLAY is unset); start it from a desktop session," >&2
  echo "or load headless: build/bin/postvault --load --yes --senders accept-all" >&2
fi
exec build/bin/postvault "$@"
