#!/usr/bin/env bash
# What the page writes to its local storage just before the program ends is there at the next
# start: several starts in a row each write a large value in the same task that ends the program,
# by closing the window or by the page's process.exit, and each start reads the one before's. Each
# end must also have waited for what it waits for, not gone on past one of its limits: past a
# limit, the end goes on without knowing that the page's writes are kept.
set -uo pipefail
program="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
. "$here/lib.sh"
use_own_home
starts=8

for start in $(seq 1 "$starts"); do
  end=close; [ $((start % 2)) -eq 0 ] && end=exit
  {
    printf 'window.TAVRINE_START = %d; window.TAVRINE_END = "%s";\n' "$start" "$end"
    cat "$here/probe_prelude.js" "$here/last_writes_probe.js"
  } >"$work/probe.js"
  TAVRINE_TRACE_STARTUP=1 TAVRINE_TEST_PROBE="$work/probe.js" in_own_session timeout 90 xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- "$program" >"$work/out.txt" 2>"$work/err.txt"
  status=$?
  [ "$status" -eq 0 ] || fail "start $start ($end) ended with status $status"
  grep -q '^PROBE {"error"' "$work/out.txt" && fail "the probe met a fault at start $start"
  begun="end begun by the window's close"; [ "$end" = exit ] && begun="end begun by the program"
  grep -qF "tavrine-trace: $begun" "$work/err.txt" || fail "start $start ($end) did not end by its own road ($begun)"
  grep -q '^tavrine-trace: .*limit passed' "$work/err.txt" &&
    fail "start $start ($end) ended past a limit: $(grep -m1 '^tavrine-trace: .*limit passed' "$work/err.txt")"
  if [ "$start" -eq 1 ]; then
    expected='PROBE {"read":null}'
  else
    expected="PROBE {\"read\":{\"length\":2000002,\"start\":\"$((start - 1))\"}}"
  fi
  grep -qF -- "$expected" "$work/out.txt" || fail "start $start did not read what start $((start - 1)) wrote last ($expected)"
done
echo "last writes: kept across $starts starts"
