#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs what is needed, checks that
# the C++ sources are laid out as .clang-format says, builds, runs every test, builds the
# Debian package and checks what it holds, then builds the program again under
# AddressSanitizer, LeakSanitizer and UBSan and runs every test there, windows included,
# under ThreadSanitizer the threaded tests (the load's reader, parser and writer pipeline,
# the list's counting threads), and last gives every fuzz target a short run
# (scripts/fuzz_smoke.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

scripts/check-format.sh
scripts/build.sh
ctest --test-dir build --output-on-failure -j"$jobs"
scripts/package.sh >/dev/null
scripts/check-package.sh

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPOSTVAULT_SANITIZE=ON -DPOSTVAULT_BUILD_UI=ON \
  -DPOSTVAULT_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs"

# The threaded tests under ThreadSanitizer (the core only: Qt is not built for it).
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOSTVAULT_TSAN=ON -DPOSTVAULT_BUILD_UI=OFF \
  -DPOSTVAULT_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target test_oe test_repository test_import
ctest --test-dir build-tsan --output-on-failure -j"$jobs" -R '^(PipelinedLoad|LoadTest|ListCounterTest|LoadFromMailer)\.'

JOBS="$jobs" scripts/fuzz_smoke.sh
