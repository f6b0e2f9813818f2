#!/usr/bin/env bash
# Line coverage of each reader reached by its fuzz corpus, for all nine targets: replays build-fuzz/corpus/<target>
# and the seeds through a coverage build of the targets (build-fuzz-cov) and prints
# llvm-cov's report of the reader's source files. Build the coverage targets first:
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz-cov -DPOSTVAULT_FUZZ=ON -DPOSTVAULT_FUZZ_COVERAGE=ON \
#       -DPOSTVAULT_BUILD_UI=OFF -DPOSTVAULT_TESTS=OFF -DPOSTVAULT_BENCH=OFF && cmake --build build-fuzz-cov -j4
set -euo pipefail
cd "$(dirname "$0")/.."
cov=${COV_BUILD:-build-fuzz-cov}
corpus=${FUZZ_BUILD:-build-fuzz}
profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
llvmcov=$(command -v llvm-cov-14 || command -v llvm-cov)
declare -A sources=(
  [fuzz_dbx_mailbox]="src/oe/dbx_reader.cpp src/oe/dbx_file.cpp"
  [fuzz_dbx_folders]="src/oe/dbx_reader.cpp src/oe/dbx_file.cpp"
  [fuzz_message]="src/parse/header_parser.cpp src/parse/mime.cpp src/parse/encoding.cpp src/parse/dates.cpp src/parse/text_routines.cpp"
  [fuzz_registry_text]="src/platform/windows/registry.cpp"
  [fuzz_registry_hive]="src/platform/windows/registry.cpp"
  [fuzz_mbox]="src/parse/mbox.cpp"
  [fuzz_attachments]="src/parse/attachments.cpp src/parse/mime.cpp src/parse/encoding.cpp"
  [fuzz_outlook_message]="src/repository/outlook_message.cpp"
  [fuzz_pst]="src/platform/outlook/pff_model.cpp src/platform/outlook/msg_writer.cpp"
)
mkdir -p "$cov/profiles"
for name in "${!sources[@]}"; do
  exe="$cov/fuzz/$name"
  [ -x "$exe" ] || continue
  rm -f "$cov/profiles/$name".*
  dirs=()
  for d in "$corpus/corpus/$name" "$corpus/fuzz/seeds/$name"; do [ -d "$d" ] && dirs+=("$d"); done
  LLVM_PROFILE_FILE="$cov/profiles/$name.%p.profraw" "$exe" -runs=0 -timeout=30 -rss_limit_mb=4096 \
    "${dirs[@]}" >"$cov/profiles/$name.replay.log" 2>&1 || echo "$name: replay ended with $? (see $cov/profiles/$name.replay.log)"
  "$profdata" merge -sparse "$cov/profiles/$name".*.profraw -o "$cov/profiles/$name.profdata"
  echo "== $name"
  # shellcheck disable=SC2086
  "$llvmcov" report "$exe" -instr-profile="$cov/profiles/$name.profdata" ${sources[$name]}
done
