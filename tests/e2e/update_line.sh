#!/usr/bin/env bash
# A copy without an update key, in the real window: its update loop says at once that updates are
# off, before the page listens; Settings must still read so after the boot, not "Checking for
# updates..." for ever.
set -uo pipefail
program="$1"
shots="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$shots"
rm -f "$shots/update-line-off.png"
# shellcheck source=lib.sh
. "$here/lib.sh"
use_own_home

{
  printf 'window.TAVRINE_SCREENSHOT = "%s";\n' "$shots/update-line-off.png"
  cat "$here/probe_prelude.js" "$here/update_probe.js"
} >"$work/probe.js"

TAVRINE_UPDATE_KEY="" TAVRINE_TEST_PROBE="$work/probe.js" in_own_session timeout 90 \
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$program" >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
grep -qF 'PROBE {"look":"update-status","update_line":"Updates are off in this copy"}' "$work/out.txt" \
  || fail "Settings' update line did not learn that updates are off"
[ -s "$shots/update-line-off.png" ] || fail "no screenshot"
