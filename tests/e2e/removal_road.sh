#!/usr/bin/env bash
# Remove Tavrine in the real window while the page writes to its local storage: the program ends,
# and once every process of it has ended nothing of it is left in the data folder (but the
# producer's snapshots), the application data folder (the web view's data among it), the log or the
# state folder its first write made.
set -uo pipefail
program="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
. "$here/lib.sh"
use_own_home
data="$home/Documents/Ableton/User Library/Tavrine"
app_data="$XDG_DATA_HOME/app.tavrine-studio.studio"
mkdir -p "$data/snapshots/Song"
printf 'the producer'"'"'s set' >"$data/snapshots/Song/1700000000.als"

cat "$here/probe_prelude.js" "$here/removal_probe.js" >"$work/probe.js"
TAVRINE_TEST_PROBE="$work/probe.js" in_own_session timeout 90 xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- "$program" >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" -eq 0 ] || fail "the removal ended the program with status $status"
grep -q '^PROBE {"error"' "$work/out.txt" && fail "the probe met a fault"
grep -qF 'PROBE {"writing":true}' "$work/out.txt" || fail "the page never began to write"

# Every process of the run (the web processes included) has ended before anything is looked at.
for sid in $(cat "$work"/sessions/*); do
  for _ in $(seq 1 300); do pgrep -s "$sid" >/dev/null || break; sleep 0.1; done
  pgrep -s "$sid" >/dev/null && fail "a process of the run was still there after 30 s"
done

left="$(cd "$data" && ls -A)"
[ "$left" = "snapshots" ] || fail "the data folder holds more than the snapshots: $left"
[ -f "$data/snapshots/Song/1700000000.als" ] || fail "the producer's snapshot is gone"
[ ! -e "$app_data" ] || fail "the application data folder is back: $(cd "$app_data" && find . | head -20)"
[ ! -e "$XDG_STATE_HOME/Tavrine Studio/logs" ] || fail "the log folder is back: $(ls -A "$XDG_STATE_HOME/Tavrine Studio/logs")"
# The log's first write made the state folder (and .local around it) in this new home: they go too.
[ ! -e "$XDG_STATE_HOME" ] || fail "the state folder the log made is left: $(cd "$XDG_STATE_HOME" && find . | head -20)"
echo "removal: nothing left but the snapshots"
