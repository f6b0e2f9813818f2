#!/usr/bin/env bash
# Installs the Debian 12 packages Postvault builds, runs and tests with (needs root or sudo).
set -euo pipefail
packages=(
  build-essential cmake pkg-config git python3
  libsqlcipher-dev sqlcipher libssl-dev
  libpff-dev libbfio-dev pff-tools
  libhivex-dev libhivex-bin libwin-hivex-perl
  libgumbo-dev
  libsecret-1-dev
  libetpan-dev dovecot-imapd openssl
  qt6-base-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-liberation fonts-wqy-microhei
  clang libclang-rt-14-dev clang-format
  xdg-utils
  desktop-file-utils dpkg-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=
[ "$(id -u)" -ne 0 ] && SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
echo "Installing: ${missing[*]}"
log=$(mktemp)
if ! { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
rm -f "$log"
