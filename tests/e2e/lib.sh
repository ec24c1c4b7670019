# Sourced by the real-window scripts. It makes one work folder ($work), the run's own runtime
# folder in it, and removes it at the end, but only once every process the run started has ended:
# the servers started with `serve`, and every process of a run started with `in_own_session` (the
# program, its web processes, the X server, the D-Bus and keyring daemons). Removing it earlier
# races the web process, which may still be writing its caches there.

work="$(mktemp -d)"
mkdir -p "$work/sessions"
# A runtime folder of the run's own (mode 0700, gone with $work): the program's single-instance
# door lies there, so a run never hands itself over to the producer's program or another run's,
# whatever XDG_RUNTIME_DIR the caller has or lacks.
mkdir -m 700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
server_pids=()

finish_run() {
  local fd pid sid
  for fd in "${server_inputs[@]:-}"; do [ -n "$fd" ] && eval "exec $fd>&-"; done
  # The devstack serves until it is told to stop, whatever its input; the others end with it.
  for pid in "${server_pids[@]:-}"; do [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null; done
  for pid in "${server_pids[@]:-}"; do [ -n "$pid" ] && wait "$pid" 2>/dev/null; done
  for sid in $(cat "$work"/sessions/* 2>/dev/null); do
    for _ in $(seq 1 300); do pgrep -s "$sid" >/dev/null || break; sleep 0.1; done
    # A process still there after half a minute is stuck; it must not hold the folder.
    pkill -KILL -s "$sid" 2>/dev/null && while pgrep -s "$sid" >/dev/null; do sleep 0.1; done
  done
  rm -rf "$work"
}
trap finish_run EXIT

# serve NAME COMMAND...: starts a server that runs until the end of the run (its input closes and
# it is sent SIGTERM) and prints one line when it is ready; waits for that line (up to 30 s) and leaves it in
# $work/NAME.txt. Fails when none came.
server_inputs=()
serve() {
  local name="$1" fd
  shift
  mkfifo "$work/$name-in"
  "$@" <"$work/$name-in" >"$work/$name.txt" &
  server_pids+=("$!")
  exec {fd}>"$work/$name-in"
  server_inputs+=("$fd")
  for _ in $(seq 1 300); do [ -s "$work/$name.txt" ] && return 0; sleep 0.1; done
  return 1
}

# The value of a top-level key in a server's JSON line.
served() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/$1.txt" "$2"; }

# Sets TAVRINE_LIVE_PORT to a loopback port where nothing listens (bound, never listening), held
# until the run ends: a run that must find no Live finds none, whatever runs beside the suite.
no_live() {
  serve no-live python3 -c 'import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
sys.stdin.read()' || return 1
  TAVRINE_LIVE_PORT="$(cat "$work/no-live.txt")"
  export TAVRINE_LIVE_PORT
}

# A home of the run's own, $home, where no Live answers: the program's folders all lie inside it.
use_own_home() {
  home="$work/home"
  mkdir -p "$home"
  no_live || { echo "FAIL: no port to refuse Live's connections on"; exit 1; }
  export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache"
  unset LOCALAPPDATA USERPROFILE
}

# Starts the devstack with its Live on a port of the system's choosing (extra arguments go to it)
# and sets backend_url, refresh_token and TAVRINE_LIVE_PORT from what it printed.
start_devstack() {
  serve devstack "$@" --live-port 0 || return 1
  backend_url="$(served devstack backend_url)"
  refresh_token="$(served devstack refresh_token)"
  TAVRINE_LIVE_PORT="$(served devstack live_port)"
  export TAVRINE_LIVE_PORT
}

# Ends a road run that found a fault, with the program's output ($work/out.txt) and the end of
# its error output ($work/err.txt).
fail() { echo "FAIL: $*"; echo "--- program output:"; cat "$work/out.txt"; echo "--- stderr:"; tail -30 "$work/err.txt"; exit 1; }

# in_own_session COMMAND...: runs COMMAND in a session of its own, waits for it and answers its
# status; whatever it leaves running is waited for before the work folder goes.
in_own_session() {
  setsid --wait bash -c 'echo $$ >"$0"; exec "$@"' "$(mktemp -p "$work/sessions")" "$@"
}
