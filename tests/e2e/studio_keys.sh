#!/usr/bin/env bash
# Tab through My studio in the real window at its start size (460 x 860), with real key presses on
# the display (xdotool, through the X server's test extension, as a keyboard's): every control
# that takes the focus, the pickers below the fold included, is in view and clear of the sticky
# save bar, and a picker's opened list is in view too.
set -uo pipefail
program="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Inside the X server of the run (xvfb-run sets DISPLAY): starts the program, gives its window the
# keyboard and presses Tab each time the probe has told where the last press left the focus.
if [ "${STUDIO_KEYS_INNER:-}" = 1 ]; then
  out="$2"
  "$program" >"$out" 2>"$out.err" &
  pid=$!
  lines() { grep -c "$1" "$out" 2>/dev/null; }
  wait_for() {  # PATTERN COUNT: up to 60 s, while the program runs
    for _ in $(seq 1 600); do
      [ "$(lines "$1")" -ge "$2" ] && return 0
      kill -0 "$pid" 2>/dev/null || return 1
      sleep 0.1
    done
    return 1
  }
  if wait_for '^PROBE {"keys":"ready"}' 1; then
    # No window manager runs here: the window is given the keyboard directly.
    window="$(xdotool search --sync --pid "$pid" --onlyvisible | head -1)"
    xdotool windowfocus --sync "$window"
    for press in $(seq 1 16); do
      grep -q '^PROBE {"done"\|^PROBE {"error"' "$out" && break
      xdotool key --clearmodifiers Tab
      wait_for '^PROBE {"focus"\|^PROBE {"done"\|^PROBE {"error"' "$press" || break
    done
  fi
  wait "$pid"
  exit $?
fi

command -v xdotool >/dev/null || { echo "FAIL: xdotool is missing (scripts/setup installs it)"; exit 1; }
# shellcheck source=lib.sh
. "$here/lib.sh"
use_own_home
cat "$here/probe_prelude.js" "$here/studio_keys_probe.js" >"$home/probe.js"
TAVRINE_TEST_PROBE="$home/probe.js" STUDIO_KEYS_INNER=1 in_own_session timeout 240 \
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$program" "$work/out.txt"
status=$?
cp "$work/out.txt.err" "$work/err.txt" 2>/dev/null
[ "$status" -eq 0 ] || fail "the program ended with status $status"
grep -q '^PROBE {"error"' "$work/out.txt" && fail "the probe met a fault"
grep -q '^PROBE {"done"' "$work/out.txt" || fail "the presses never reached the save button"

python3 - "$work/out.txt" <<'PY' || fail "a control Tab reached was out of view (above)"
import json, sys
rows = [json.loads(line[6:]) for line in open(sys.argv[1]) if line.startswith("PROBE {")]
start = next(r for r in rows if "picker_tops" in r)
places = [r["focus"] for r in rows if "focus" in r]
done = next(r["done"] for r in rows if "done" in r)
bad = 0
# Without pickers out of sight at the start, the road would show nothing.
if not any(top > start["view_bottom"] for top in start["picker_tops"]):
    print(f"no picker starts below the fold: {start}"); bad += 1
if done["pickers"] != len(start["picker_tops"]):
    print(f"Tab reached {done['pickers']} of the {len(start['picker_tops'])} pickers"); bad += 1
for p in places:
    if not p["in_view"]:
        print(f"'{p['name']}' spans {p['top']}..{p['bottom']}, outside the view's {p['view_top']}..{p['clear_below']} clear of the bar"); bad += 1
    if "list" in p and not p["list_in_view"]:
        print(f"'{p['name']}''s list spans {p['list'][0]}..{p['list'][1]}, past the view"); bad += 1
sys.exit(1 if bad else 0)
PY
echo "every control Tab reached in My studio was in view, clear of the save bar"
