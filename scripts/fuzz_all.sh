#!/usr/bin/env bash
# Starts every fuzz target of build-fuzz/fuzz/ in the background, one process each, for
# SECONDS_EACH seconds (default 3600), with the sanitizers the fuzz build has. Corpora grow
# in build-fuzz/corpus/<target>/ (seeded from build-fuzz/fuzz/seeds/<target>/), findings
# go to build-fuzz/artifacts/<target>/, output to build-fuzz/logs/<target>.log.
# Build first (see tests/fuzz/CMakeLists.txt):
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPOSTVAULT_FUZZ=ON -DPOSTVAULT_BUILD_UI=OFF \
#       -DPOSTVAULT_TESTS=OFF -DPOSTVAULT_BENCH=OFF && cmake --build build-fuzz -j4
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${SECONDS_EACH:-3600}
build=${FUZZ_BUILD:-build-fuzz}
mkdir -p "$build/logs"
for exe in "$build"/fuzz/fuzz_*; do
  [ -x "$exe" ] || continue
  name=$(basename "$exe")
  mkdir -p "$build/corpus/$name" "$build/artifacts/$name"
  dict=()
  [ -f "tests/fuzz/$name.dict" ] && dict=(-dict="tests/fuzz/$name.dict")
  nohup "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$build/artifacts/$name/" \
    "$build/corpus/$name" "$build/fuzz/seeds/$name" >"$build/logs/$name.log" 2>&1 &
  echo "$name: pid $! (log $build/logs/$name.log)"
done
