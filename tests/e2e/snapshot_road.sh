#!/usr/bin/env bash
# A snapshot in the real program: the devstack's Live has a saved set open, a snapshot of it is
# taken through the bridge, and the page's Snapshots view lists it in the real window.
set -uo pipefail
program="$1"
devstack="$2"
shots="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$shots"
rm -f "$shots/snapshot-road.png"
# shellcheck source=lib.sh
. "$here/lib.sh"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
  XDG_CACHE_HOME="$work/home/.cache"
unset LOCALAPPDATA USERPROFILE
mkdir -p "$HOME"

set_file="$work/Night Drive Project/Night Drive.als"
mkdir -p "$(dirname "$set_file")"
printf 'a Live set' >"$set_file"

start_devstack "$devstack" --set "$set_file" || { echo "FAIL: the devstack did not start"; exit 1; }

{
  printf 'window.TAVRINE_SCREENSHOT = "%s";\n' "$shots/snapshot-road.png"
  cat "$here/probe_prelude.js" "$here/snapshot_probe.js"
} >"$work/probe.js"

TAVRINE_BACKEND_URL="$backend_url" TAVRINE_BACKEND_KEY="devstack-key" TAVRINE_TEST_PROBE="$work/probe.js" \
  in_own_session timeout 150 xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$program" >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
grep -qF 'PROBE {"taken":"road test | 8 tracks | 120 BPM"}' "$work/out.txt" || fail "no snapshot was taken"
grep -qF 'PROBE {"badge":"1","count":"1 snapshot, 120 BPM, kept in your User Library","listed":[["just now","Road test","8 tracks"]],"project":"Night Drive"}' "$work/out.txt" \
  || fail "the snapshot was not listed"
grep -qF 'PROBE {"stored":"Night Drive"}' "$work/out.txt" || fail "the project was not among the stored ones"
grep -qF 'PROBE {"save_and_snapshot":"Tavrine cannot save the set for you on this system. Save it in Live (Ctrl+S): the automatic snapshot copies it within two minutes."}' "$work/out.txt" \
  || fail "Save & snapshot did not show the refusal"
[ -s "$shots/snapshot-road.png" ] || fail "no screenshot"
