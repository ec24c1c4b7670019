#!/usr/bin/env bash
# The window's process keeps nothing of what it hands the page: after 20 large events (512 KiB
# each, one batch each) have warmed it up, 300 more may grow it by at most a fraction of their
# 150 MiB. A batch whose text stayed behind in the window's process would grow it by all of it.
set -uo pipefail
program="$(realpath "$1")"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
. "$here/lib.sh"
use_own_home
deliveries=300
limit_mb=40

{ echo "window.TAVRINE_DELIVERIES = $deliveries;"; cat "$here/probe_prelude.js" "$here/delivery_memory_probe.js"; } >"$home/probe.js"
TAVRINE_TEST_PROBE="$home/probe.js" in_own_session timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- "$program" >"$work/out.txt" 2>"$work/err.txt" &
run=$!

# Waits for a line of the probe; fails on the probe's error or the program's end.
await_line() {
  for _ in $(seq 1 3000); do
    grep -qF -- "$1" "$work/out.txt" && return 0
    grep -qF 'PROBE {"error"' "$work/out.txt" && fail "the probe failed"
    kill -0 "$run" 2>/dev/null || fail "the program ended before: $1"
    sleep 0.1
  done
  fail "never came: $1"
}
# The window's process: the program by its path, in this run's session.
window_pid() {
  local pid
  for pid in $(pgrep -s "$(cat "$work"/sessions/*)"); do
    [ "$(readlink "/proc/$pid/exe")" = "$program" ] && { echo "$pid"; return; }
  done
}
rss_mb() { awk '/^VmRSS:/ { printf "%d", $2 / 1024 }' "/proc/$1/status"; }

await_line 'PROBE {"warm":20}'
pid="$(window_pid)"
[ -n "$pid" ] || fail "no window process"
before="$(rss_mb "$pid")"
await_line "PROBE {\"delivered\":$((20 + deliveries))}"
after="$(rss_mb "$pid")"
kill -TERM "$pid"
wait "$run"
grew=$((after - before))
echo "the window's process: $before MB after the first 20 events, $after MB after $deliveries more ($grew MB)"
[ "$grew" -le "$limit_mb" ] || fail "the window's process grew by $grew MB for $deliveries events of 512 KiB (at most $limit_mb MB)"
echo "PASS"
