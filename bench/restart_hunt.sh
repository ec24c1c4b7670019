#!/usr/bin/env bash
# Hunts for a start that hangs or fails wrongly: STARTS quick starts of the real window, one after
# another and some overlapping, with one busy loop per processor beside them and the start-up
# trace on. All share one runtime folder (the single-instance door), one home, one X server and
# one session bus, as a producer's starts would. Each window closes itself soon after it is up.
# The starts come in four kinds, in turn: alone; a second start once the first is up (handed
# over); a second start as the first window begins to close (it must open its own window once
# the first has ended); two at the same moment (one opens the window, the other is handed over).
# Prints each start's end and the counts: windows, handed over, hangs (nothing ended within 90 s)
# and starts that ended with 101; the logs (program output and trace) of every bad start are kept.
# A figure, not a test.
#
#   bench/restart_hunt.sh build/tavrine-studio [STARTS]   (default 300)
# HUNT_LOGS=folder keeps the logs there; HUNT_MINUTES=n begins no new round after n minutes.
set -uo pipefail
program="$(realpath "$1")"
starts="${2:-300}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
e2e="$here/../tests/e2e"
[ -x "$program" ] || { echo "bench: no program at $1"; exit 2; }
kept="${HUNT_LOGS:-$(mktemp -d)}"
mkdir -p "$kept"

# shellcheck source=tests/e2e/lib.sh
. "$e2e/lib.sh"
use_own_home

busy=()
bus_pid=""
stop_all() {
  for pid in "${busy[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null; done
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  finish_run
}
trap stop_all EXIT

# One X server and one session bus for the whole sequence.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
server_pids+=("$!")
for _ in $(seq 1 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "bench: Xvfb did not start"; exit 2; }
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY
dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus" 4>"$work/bus-pid" || exit 2
DBUS_SESSION_BUS_ADDRESS="$(head -1 "$work/bus")"
export DBUS_SESSION_BUS_ADDRESS
bus_pid="$(head -1 "$work/bus-pid")"

# The window says it is up, then closes after a moment of its own choosing (up to 0.8 s); it says
# so just before.
cat "$e2e/probe_prelude.js" - >"$work/probe.js" <<'PROBE'
(async () => {
  const { probe, say } = roadProbe;
  say({ ready: true });
  await new Promise((r) => setTimeout(r, Math.floor(Math.random() * 800)));
  say({ closing: true });
  probe.postMessage({ close: true });
})();
PROBE
export TAVRINE_TEST_PROBE="$work/probe.js" TAVRINE_TRACE_STARTUP=1

for _ in $(seq 1 "$(nproc)"); do
  bash -c 'while :; do :; done' &
  busy+=("$!")
done

logs="$work/logs"
mkdir -p "$logs"
launched=0
launch() {
  launched=$((launched + 1))
  local id="$launched"
  (
    timeout -k 10 90 "$program" "tavrine-studio://hunt#$id" >"$logs/$id.out" 2>"$logs/$id.err"
    echo $? >"$logs/$id.status"
  ) &
  pids[$id]=$!
  last="$id"
}
# wait_line ID TEXT: waits until start ID printed TEXT or ended (up to 90 s).
wait_line() {
  for _ in $(seq 1 900); do
    grep -qF -- "$2" "$logs/$1.out" 2>/dev/null && return 0
    [ -e "$logs/$1.status" ] && return 1
    sleep 0.1
  done
  return 1
}

windows=0 handed=0 hangs=0 failed=0 other=0
tell() {
  local id="$1" status what
  wait "${pids[$id]}"
  status="$(cat "$logs/$id.status")"
  if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    what=HANG
    hangs=$((hangs + 1))
  elif [ "$status" -eq 101 ]; then
    what="101: $(grep -v '^tavrine-trace' "$logs/$id.err" | tail -1)"
    failed=$((failed + 1))
  elif [ "$status" -ne 0 ]; then
    what="status $status"
    other=$((other + 1))
  elif grep -qF '"ready":true' "$logs/$id.out"; then
    what=window
    windows=$((windows + 1))
    return
  else
    what="handed over"
    handed=$((handed + 1))
    return
  fi
  cp "$logs/$id.out" "$kept/$id.out"
  cp "$logs/$id.err" "$kept/$id.err"
  printf "start %3d (%s): %s (load %s)\n" "$id" "$2" "$what" "$(cut -d' ' -f1 /proc/loadavg)"
}

declare -A pids=()
round=0
started=$(date +%s)
minutes="${HUNT_MINUTES:-0}"
while [ "$launched" -lt "$starts" ]; do
  [ "$minutes" -gt 0 ] && [ $(($(date +%s) - started)) -ge $((minutes * 60)) ] && break
  round=$((round + 1))
  case $((round % 4)) in
    1)
      launch; a="$last"
      tell "$a" alone
      ;;
    2)
      launch; a="$last"
      wait_line "$a" '"ready":true'
      launch; b="$last"
      tell "$a" "first, up"; tell "$b" "second, while up"
      ;;
    3)
      launch; a="$last"
      wait_line "$a" '"closing":true'
      launch; b="$last"
      tell "$a" "first, closing"; tell "$b" "second, while closing"
      ;;
    0)
      launch; a="$last"
      launch; b="$last"
      tell "$a" "together"; tell "$b" "together"
      ;;
  esac
  if [ $((launched % 50)) -lt 2 ]; then
    echo "... $launched starts, $(($(date +%s) - started)) s, load $(cut -d' ' -f1 /proc/loadavg)"
  fi
done
echo "restart hunt: $launched starts in $(($(date +%s) - started)) s beside $(nproc) busy loops:" \
  "$windows windows, $handed handed over, $hangs hangs, $failed ended 101, $other other"
echo "logs of bad starts: $kept"
[ "$hangs" -eq 0 ] && [ "$failed" -eq 0 ] && [ "$other" -eq 0 ]
