#!/usr/bin/env bash
# Load rate of the file-store mail sources against Outlook Express on the same messages:
# N generated messages (oestore.py synth, seed 7) laid out as one Outlook Express Inbox.dbx,
# as a Windows Live Mail store folder of .eml files and as a Thunderbird mbox Inbox; each
# is loaded by `postvault --load --sources NAME` into a fresh repository, then loaded again
# (nothing new). Prints the seconds and messages per second of each load.
#
#   bench/mail_sources.sh [N] [BUILD]     default: 20000 build
set -euo pipefail
n=${1:-20000}
build=$(cd "${2:-build}" && pwd)
tools=${OESTORE:-/work/shared/tools/oestore.py}
work=$(mktemp -d /tmp/bench_mail_sources-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$tools" synth "$n" eml --seed 7 > /dev/null
mkdir -p drive_c/oe "drive_c/wlm/Storage Folders/Inbox" \
  "drive_c/prof/Application Data/Thunderbird/Profiles/b.default/Mail/Local Folders"
cp -al eml/. "drive_c/wlm/Storage Folders/Inbox/"
python3 "$tools" mailbox drive_c/oe/Inbox.dbx eml > /dev/null
python3 "$tools" folders drive_c/oe/Folders.dbx --folder '0:-1:Outlook Express:' \
  --folder '1:0:Local Folders:' --folder 2:1:Inbox:Inbox.dbx > /dev/null
python3 - "$work" <<'PY'
import os, re, sys
work = sys.argv[1]
tb = os.path.join(work, "drive_c/prof/Application Data/Thunderbird")
with open(os.path.join(tb, "Profiles/b.default/Mail/Local Folders/Inbox"), "wb") as out:
    for name in sorted(os.listdir(os.path.join(work, "eml"))):
        text = open(os.path.join(work, "eml", name), "rb").read()
        lines = [b">" + l if re.match(rb"^>*From ", l) else l for l in text.split(b"\n")]
        text = b"\n".join(lines)
        if not text.endswith(b"\n"):
            text += b"\r\n"
        out.write(b"From - Mon Mar 01 10:00:00 2004\r\n" + text + b"\r\n")
open(os.path.join(tb, "profiles.ini"), "w").write("[Profile0]\nName=b\nIsRelative=1\nPath=Profiles/b.default\n")
k = "\\\\"
open(os.path.join(work, "user.reg"), "w").write(
    "WINE REGISTRY Version 2\n\n#arch=win32\n\n"
    "[Identities] 1086091200\n\"Default User ID\"=\"{A}\"\n\n"
    f"[Identities{k}{{A}}] 1086091200\n\"Username\"=\"Main Identity\"\n\"User ID\"=\"{{A}}\"\n\n"
    f"[Identities{k}{{A}}{k}Software{k}Microsoft{k}Outlook Express{k}5.0] 1086091200\n"
    f"\"Store Root\"=str(2):\"C:{k}oe\"\n\n"
    f"[Software{k}Microsoft{k}Windows Live Mail] 1086091200\n\"Store Root\"=str(2):\"C:{k}wlm\"\n\n")
PY
export POSTVAULT_REGISTRY="$work/user.reg" POSTVAULT_DRIVES="C=$work/drive_c" USERPROFILE="$work/drive_c/prof"
for source in outlookexpress windowslivemail thunderbird; do
  app="$work/app_$source"
  mkdir -p "$app"
  cp "$build"/bin/*.pvd "$app/"
  for pass in first second; do
    start=$(date +%s.%N)
    "$build/bin/postvault" --app-folder "$app" --load --sources "$source" --yes --senders accept-all \
      > "$work/$source.$pass.log" 2>&1 || echo "$source: exit status $?"
    end=$(date +%s.%N)
    echo "$source $pass load: $n messages, $(echo "$end - $start" | bc) s, $(echo "$n / ($end - $start)" | bc) messages/s"
  done
done
