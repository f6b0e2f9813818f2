#!/usr/bin/env bash
# Checks that the C++ sources are laid out as .clang-format says: lists every file that
# clang-format would change and ends with status 1 when there is one. With --fix it
# rewrites them instead. Only files git knows are looked at (src/, tests/, bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
fix=0
if [ "${1:-}" = "--fix" ]; then fix=1; fi
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check-format: $format is missing (clang-format; scripts/install-deps.sh)" >&2
  exit 1
fi
status=0
while IFS= read -r -d '' f; do
  if [ "$fix" -eq 1 ]; then
    "$format" -i --style=file "$f"
  elif ! "$format" --style=file --dry-run -Werror "$f" >/dev/null 2>&1; then
    echo "$f"
    status=1
  fi
done < <(git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
if [ "$status" -ne 0 ]; then
  echo "check-format: the files above are not laid out as .clang-format says (scripts/check-format.sh --fix)" >&2
fi
exit "$status"
