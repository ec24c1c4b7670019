#!/usr/bin/env bash
# A program whose desktop session ends ends too: the real program in a real window, its session
# bus's daemon killed once the page is up; the program, and its web processes with it, must be
# gone within a bounded wait, having ended by its own close (status 0).
set -uo pipefail
program="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=lib.sh
. "$here/lib.sh"
use_own_home
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

cat "$here/probe_prelude.js" >"$home/probe.js"
echo '(async () => { roadProbe.say({ ready: true }); })();' >>"$home/probe.js"
# The program's own pid and status, written by the shell that starts it inside the session.
TAVRINE_TEST_PROBE="$home/probe.js" in_own_session timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- bash -c 'echo $$ >"$0"; "$@"; echo $? >"$0.status"' "$work/program.pid" "$program" \
  >"$work/out.txt" 2>"$work/err.txt" &
run=$!
for _ in $(seq 1 600); do grep -q '"ready":true' "$work/out.txt" && break; sleep 0.1; done
grep -q '"ready":true' "$work/out.txt" || fail "the page never got ready"
shell_pid="$(cat "$work/program.pid")"
sid="$(ps -o sid= -p "$shell_pid" | tr -d ' ')"
program_pid="$(pgrep -P "$shell_pid" -f "$program" | head -1)"
[ -n "$program_pid" ] || fail "the program's process was not found"
daemon="$(pgrep -s "$sid" -x dbus-daemon | head -1)"
[ -n "$daemon" ] || fail "the session's bus daemon was not found"
pgrep -s "$sid" -f WebKitWebProcess >/dev/null || fail "no web process runs beside the program"

kill -KILL "$daemon"
# Bounded: the program closes its window as for any close, which may wait for the page's writes.
for _ in $(seq 1 300); do kill -0 "$program_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$program_pid" 2>/dev/null && fail "the program still runs 30 s after its session's bus ended"
for _ in $(seq 1 300); do pgrep -s "$sid" -f 'WebKitWebProcess|WebKitNetworkProcess' >/dev/null || break; sleep 0.1; done
pgrep -s "$sid" -f 'WebKitWebProcess|WebKitNetworkProcess' >/dev/null && fail "web processes outlived the program"
wait "$run"
status="$(cat "$work/program.pid.status" 2>/dev/null)"
[ "$status" = "0" ] || fail "the program ended with status '$status', not by its own close"
grep -qF "its desktop session has ended" "$work/err.txt" || fail "the program did not say why it ended"
echo "PASS: the program and its web processes ended with the session's bus"
