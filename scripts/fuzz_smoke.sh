#!/usr/bin/env bash
# A short run of every fuzz target (SECONDS_EACH, default 25 s, FUZZ_PARALLEL at a time,
# default 3) over its seeds: builds the fuzz tree with clang and fails when a target does not
# build, has no seeds, does not start, or finds a crash, leak, timeout or sanitizer report in
# that time. Part of scripts/test.sh; the long runs are scripts/fuzz_all.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
# Leaks inside libpff on damaged stores are the library's own (tests/fuzz/lsan.supp).
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
build=${FUZZ_BUILD:-build-fuzz}
seconds=${SECONDS_EACH:-25}
parallel=${FUZZ_PARALLEL:-3}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
CC=clang CXX=clang++ cmake -S . -B "$build" -DPOSTVAULT_FUZZ=ON -DPOSTVAULT_BUILD_UI=OFF -DPOSTVAULT_TESTS=OFF \
  -DPOSTVAULT_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz_seeds
targets=(fuzz_attachments fuzz_dbx_folders fuzz_dbx_mailbox fuzz_mbox fuzz_message fuzz_outlook_message
         fuzz_pst fuzz_registry_hive fuzz_registry_text)
smoke=$(mktemp -d)
trap 'rm -rf "$smoke"' EXIT
one() {
  local name=$1 exe="$build/fuzz/$1" seeds="$build/fuzz/seeds/$1"
  [ -x "$exe" ] || { echo "$name: not built"; return 1; }
  [ -n "$(ls -A "$seeds" 2>/dev/null)" ] || { echo "$name: no seeds in $seeds"; return 1; }
  mkdir -p "$smoke/$name/corpus" "$smoke/$name/artifacts"
  local dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  if "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${dict[@]}" \
      -artifact_prefix="$smoke/$name/artifacts/" "$smoke/$name/corpus" "$seeds" >"$smoke/$name.log" 2>&1; then
    echo "$name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$smoke/$name.log" | grep -o '[0-9]*$') runs, clean"
  else
    echo "$name: FAILED"
    tail -n 40 "$smoke/$name.log"
    return 1
  fi
}
pids=()
names=()
failed=0
for name in "${targets[@]}"; do
  if [ "${#pids[@]}" -ge "$parallel" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
  one "$name" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || { echo "fuzz smoke run: a target failed" >&2; exit 1; }
echo "fuzz smoke run: all nine targets ran ${seconds} s clean"
