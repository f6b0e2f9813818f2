#!/usr/bin/env bash
# Builds and runs the benchmarks at the sizes their targets name, printing their figures.
# Each is a program of its own in build/bench/; none of them is a test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
export TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 POSTVAULT_ANSI_CODEPAGE=1252 POSTVAULT_LOCALE=en-US
export QT_QPA_PLATFORM=offscreen
b=build/bench
echo "== engine: AddNew/Update and Requery + Find at 100 and 100,000 rows"; "$b/bench_jet"
echo "== message store: 1,000 and 100,000 stored messages"; "$b/bench_store" --small 1000 --large 100000 --measure 3000
echo "== Outlook Express load: a store of 20,000 messages, first and repeat load"; "$b/bench_oe_load" 20000
# The full-text indexers the first load and the search are compared with: needed by this
# benchmark alone.
if ! command -v notmuch >/dev/null 2>&1 || ! command -v mu >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq notmuch maildir-utils >/dev/null
fi
echo "== first load and search against notmuch and mu and bare writes into SQLCipher: 20,000 messages of oestore.py, 3 rounds"
"$b/bench_compare" 20000 3
echo "== load from files: a folder of 10,000 .eml files, first and repeat load"; "$b/bench_text_file_load" 10000
echo "== Outlook load: 20,000 in-memory items, first and repeat load"; "$b/bench_outlook_load" 20000
echo "== main list on 100,000 and 1,000,000 messages (the second generates its repository first, about 2 minutes)"
scripts/bench_list_sizes.sh "$b/bench_list" 100000 1000000
echo "== backup, restore and import at 100,000 messages"; "$b/bench_repository_files" 100000
echo "== header parser on large and hostile messages"; "$b/bench_message_parser"
echo "== decoders on large texts"; "$b/bench_text_decoding"
echo "== HTML engine: style sheets of newsletters and hostile ones"; "$b/bench_html_style"
