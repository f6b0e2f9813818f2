#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh made: it holds every file an installed
# Postvault needs, and declares the libraries the program links.
#   scripts/check-package.sh [build/postvault_<version>_amd64.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(Postvault VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=${1:-build/postvault_${version}_amd64.deb}
[ -f "$deb" ] || { echo "check-package: no $deb (scripts/package.sh makes it)" >&2; exit 1; }
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
missing=0
for f in ./usr/bin/postvault \
  ./usr/share/postvault/emlParameter.pvd ./usr/share/postvault/emlTemplate.pvd \
  ./usr/share/postvault/emlRepository.pvd ./usr/share/postvault/pvHelp.html \
  ./usr/share/applications/postvault.desktop \
  ./usr/share/icons/hicolor/scalable/apps/postvault.svg \
  ./usr/share/icons/hicolor/256x256/apps/postvault.png \
  ./usr/share/man/man1/postvault.1.gz ./usr/share/doc/postvault/copyright; do
  grep -qxF "$f" <<<"$contents" || { echo "check-package: $deb holds no $f" >&2; missing=1; }
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || { echo "check-package: version is not $version" >&2; missing=1; }
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsqlcipher0 libqt6widgets6 libpff1 libhivex0 libgumbo1; do
  grep -q "\b$lib\b" <<<"$depends" || { echo "check-package: Depends names no $lib: $depends" >&2; missing=1; }
done
[ "$missing" = 0 ] && echo "check-package: $deb holds every file and dependency"
exit "$missing"
