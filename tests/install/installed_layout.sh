#!/usr/bin/env bash
# The installed program: `cmake --install` into a temporary prefix puts every file in its
# place; its first start makes the program folder in a temporary XDG_DATA_HOME (0700, the
# three data files), a second start keeps what the first wrote, POSTVAULT_APP_FOLDER still
# wins, and a program folder with a file in it that is no data file is named in the box.
#   installed_layout.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/postvault \
  share/postvault/emlParameter.pvd share/postvault/emlTemplate.pvd share/postvault/emlRepository.pvd \
  share/postvault/pvHelp.html share/applications/postvault.desktop \
  share/icons/hicolor/scalable/apps/postvault.svg share/icons/hicolor/256x256/apps/postvault.png \
  share/man/man1/postvault.1.gz share/doc/postvault/copyright; do
  [ -f "$prefix/$f" ] || fail "cmake --install put no $f"
done
pv=$prefix/bin/postvault

export HOME=$tmp/home XDG_DATA_HOME=$tmp/data
unset POSTVAULT_APP_FOLDER POSTVAULT_DB_PASSWORD POSTVAULT_DB_PASSWORD_FILE
mkdir -p "$HOME"
folder=$XDG_DATA_HOME/postvault

# The first start: a message file loaded into the repository of the new program folder.
printf 'From: Ann <ann@example.org>\r\nTo: <sam@example.org>\r\nSubject: Kept across starts\r\nDate: Mon, 1 Mar 2004 10:00:00 +0000\r\n\r\nHello.\r\n' >"$tmp/one.eml"
"$pv" --load-files --yes --senders accept-all "$tmp/one.eml" 2>"$tmp/first.err" ||
  fail "the first start: $(cat "$tmp/first.err")"
[ "$(stat -c %a "$folder")" = 700 ] || fail "the program folder is mode $(stat -c %a "$folder")"
for f in emlParameter.pvd emlTemplate.pvd emlRepository.pvd; do
  [ -f "$folder/$f" ] || fail "no $f in the program folder"
  [ "$(stat -c %a "$folder/$f")" = 600 ] || fail "$f is mode $(stat -c %a "$folder/$f")"
done
[ -f "$folder/LogEvent/Postvault.log" ] || fail "no event log in the program folder"
cmp -s "$folder/emlTemplate.pvd" "$prefix/share/postvault/emlTemplate.pvd" || fail "the template is no copy"

# The second start keeps the repository the first one wrote.
"$pv" --query "SELECT Subject FROM Email" >"$tmp/second.out" 2>"$tmp/second.err" ||
  fail "the second start: $(cat "$tmp/second.err")"
grep -qx "Kept across starts" "$tmp/second.out" || fail "the second start lost the message: $(cat "$tmp/second.out")"

# POSTVAULT_APP_FOLDER wins over XDG_DATA_HOME, and is filled from the installed files.
POSTVAULT_APP_FOLDER=$tmp/other "$pv" --query "SELECT Subject FROM Email" >"$tmp/other.out" 2>"$tmp/other.err" ||
  fail "POSTVAULT_APP_FOLDER: $(cat "$tmp/other.err")"
[ "$(cat "$tmp/other.out")" = Subject ] || fail "POSTVAULT_APP_FOLDER's repository is not the empty one"
[ -f "$tmp/other/emlRepository.pvd" ] || fail "POSTVAULT_APP_FOLDER was not filled"
"$pv" --query "SELECT Subject FROM Email" | grep -qx "Kept across starts" || fail "the XDG folder changed"

# A file in the program folder that is no data file: the box names the folder, status 1.
echo "no database" >"$folder/emlTemplate.pvd"
status=0
"$pv" --query "SELECT Subject FROM Email" >/dev/null 2>"$tmp/bad.err" || status=$?
[ "$status" = 1 ] || fail "a damaged program folder ended with status $status"
grep -qF "The program folder $folder/ holds a file emlTemplate.pvd that is no data file" "$tmp/bad.err" ||
  fail "the box does not name the folder: $(cat "$tmp/bad.err")"
echo "installed layout: all checks passed"
