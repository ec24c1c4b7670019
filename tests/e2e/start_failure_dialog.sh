#!/usr/bin/env bash
# A start that cannot hand itself over shows why in a dialog when there is a display, not only on
# its error stream: a producer who started it from the desktop has no terminal. A stand-in for the
# running program holds the claim, reads each start and hangs up; the start says so, with the time
# it really waited, in a dialog that stays until it is closed, and then ends with status 101.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
program="$1"
. "$here/lib.sh"
use_own_home

folder="$XDG_RUNTIME_DIR/tavrine-studio"
mkdir -m 700 "$folder"
serve holder python3 -c 'import fcntl, os, socket, sys, threading
folder = sys.argv[1]
lock = open(os.path.join(folder, "instance.lock"), "w")
fcntl.flock(lock, fcntl.LOCK_EX)
door = socket.socket(socket.AF_UNIX)
door.bind(os.path.join(folder, "instance.sock"))
door.listen(4)
def serve():
    while True:
        caller, _ = door.accept()
        while caller.recv(4096):
            pass
        caller.close()
threading.Thread(target=serve, daemon=True).start()
print("holding", flush=True)
sys.stdin.read()' "$folder" || { echo "FAIL: the stand-in never held the claim"; exit 1; }

# In the X server's session: start the program, find its dialog, close it with the keyboard.
in_own_session timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  "$0" >"$1/out.txt" 2>"$1/err.txt" &
  started=$!
  dialog=""
  for _ in $(seq 1 300); do
    dialog="$(xdotool search --name "^Tavrine Studio$" 2>/dev/null | head -1)"
    [ -n "$dialog" ] && break
    kill -0 "$started" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$dialog" ] && echo shown >"$1/dialog.txt"
  # It waits for the producer: still there a moment later.
  sleep 1
  kill -0 "$started" 2>/dev/null && echo waiting >>"$1/dialog.txt"
  [ -n "$dialog" ] && xdotool windowfocus --sync "$dialog" key Return
  wait "$started"
  echo $? >"$1/status.txt"
' "$program" "$work"

status="$(cat "$work/status.txt" 2>/dev/null)"
[ "$(cat "$work/dialog.txt" 2>/dev/null)" = "$(printf 'shown\nwaiting')" ] \
  || fail "no dialog waited for the producer ($(cat "$work/dialog.txt" 2>/dev/null))"
[ "$status" = 101 ] || fail "the start ended with status '$status', not 101"
grep -Eq "^Tavrine Studio is already running but did not answer: it hung up without taking this start's command line, after [0-9.]+ seconds?\.$" "$work/err.txt" \
  || fail "the start did not say why on its error stream"
echo "start failure: shown in a dialog until closed, status 101"
