#!/usr/bin/env bash
# Runs all nine fuzz targets of build-fuzz/fuzz/ (fuzz_attachments, fuzz_dbx_folders,
# fuzz_dbx_mailbox, fuzz_mbox, fuzz_message, fuzz_outlook_message, fuzz_pst,
# fuzz_registry_hive, fuzz_registry_text) in the background, FUZZ_PARALLEL at a time
# (default: all at once), each for SECONDS_EACH seconds (default 3600), with the sanitizers
# the fuzz build has. Corpora grow in build-fuzz/corpus/<target>/ (seeded from
# build-fuzz/fuzz/seeds/<target>/, which the build writes for every target), findings go to
# build-fuzz/artifacts/<target>/, output to build-fuzz/logs/<target>.log.
# Build first (see tests/fuzz/CMakeLists.txt):
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPOSTVAULT_FUZZ=ON -DPOSTVAULT_BUILD_UI=OFF \
#       -DPOSTVAULT_TESTS=OFF -DPOSTVAULT_BENCH=OFF && cmake --build build-fuzz -j4
set -euo pipefail
cd "$(dirname "$0")/.."
# Leaks inside libpff on damaged stores are the library's own (tests/fuzz/lsan.supp).
export LSAN_OPTIONS="suppressions=$PWD/tests/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
seconds=${SECONDS_EACH:-3600}
build=${FUZZ_BUILD:-build-fuzz}
parallel=${FUZZ_PARALLEL:-9}
targets=(fuzz_attachments fuzz_dbx_folders fuzz_dbx_mailbox fuzz_mbox fuzz_message fuzz_outlook_message
         fuzz_pst fuzz_registry_hive fuzz_registry_text)
for name in "${targets[@]}"; do
  [ -x "$build/fuzz/$name" ] || { echo "$build/fuzz/$name is missing: build the fuzz targets first" >&2; exit 1; }
  [ -d "$build/fuzz/seeds/$name" ] || { echo "$build/fuzz/seeds/$name is missing: build fuzz_seeds" >&2; exit 1; }
done
mkdir -p "$build/logs"
run() {
  local name=$1
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  local dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$build/artifacts/$name/" \
    "$build/corpus/$name" "$build/fuzz/seeds/$name" >"$build/logs/$name.log" 2>&1 || true
}
(
  running=0
  for name in "${targets[@]}"; do
    if [ "$running" -ge "$parallel" ]; then wait -n || true; running=$((running - 1)); fi
    run "$name" &
    echo "$name: started (log $build/logs/$name.log)"
    running=$((running + 1))
  done
  wait
) </dev/null &
echo "all nine running under pid $! ($parallel at a time)"
