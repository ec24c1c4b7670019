#!/usr/bin/env bash
# Starts the program twice in a real window under Xvfb: the page loads, the bridge answers, an
# event reaches the page, local storage survives the restart, a screenshot is written, the window's
# first frames and those after an enlargement are its dark ground, never white, and closing the
# window ends the program with status 0.
set -uo pipefail
program="$1"
shots="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
mkdir -p "$shots"
# shellcheck source=lib.sh
. "$here/lib.sh"
# No Live answers this run, whatever runs beside the suite.
use_own_home

run_once() {
  local shot="$1" frames="${2:-}"
  printf 'window.TAVRINE_SCREENSHOT = "%s";\n' "$shot" > "$home/probe.js"
  cat "$here/probe_prelude.js" "$here/window_probe.js" >> "$home/probe.js"
  TAVRINE_TEST_FRAMES="$frames" TAVRINE_TEST_PROBE="$home/probe.js" in_own_session timeout 90 xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- "$program" 2>"$home/stderr.txt"
}

fail() { echo "FAIL: $*"; echo "--- program output:"; echo "$out"; echo "--- stderr:"; tail -20 "$home/stderr.txt"; exit 1; }
expect() { grep -qF -- "$1" <<<"$out" || fail "missing: $1"; }
# A probe that met a fault says so; any such line fails the run, whatever else it printed.
no_error() { ! grep -q '^PROBE {"error"' <<<"$out" || fail "the probe met a fault"; }

frames="$shots/window-frames"
rm -rf "$frames"; mkdir -p "$frames"
rm -f "$shots/window-first-start.png" "$shots/window-second-start.png"
out="$(run_once "$shots/window-first-start.png" "$frames")"; status=$?
[ "$status" -eq 0 ] || fail "first start ended with status $status"
expect 'PROBE {"bridge":"object","platform":"linux"}'
expect 'PROBE {"version":"0.1.1"}'
expect 'PROBE {"ableton":{"connected":false}}'
expect 'PROBE {"unknown":"Command no_such_command not found"}'
expect 'PROBE {"set_title":"The page may not call window.set_title."}'
expect 'PROBE {"log":"The page may not call log.log."}'
expect 'PROBE {"event":{"n":1,"text":"</script><b>x</b>"}}'
expect 'PROBE {"stored":null}'
expect "\"screenshot\":\"$shots/window-first-start.png\""
[ -s "$shots/window-first-start.png" ] || fail "no screenshot"
# The first screen shows the page, never only the window's ground.
python3 "$here/png_is_blank.py" "$shots/window-first-start.png"; blank=$?
[ "$blank" -eq 1 ] || fail "the first screenshot is blank (or unreadable: $blank)"
# From its first frame, and in the new area of an enlargement, the window shows the configured
# dark ground (config/app.json's #0a0a0a, corners included), never the theme's white.
expect 'PROBE {"resized":[760,980]}'
expect 'PROBE {"resize_frame":{"frame_at_new_size":true}}'
no_error
for kind in start resize; do
  [ -s "$frames/$kind-0.png" ] || fail "no $kind frames were written"
done
for picture in "$frames"/*.png; do
  verdict="$(python3 "$here/png_white_patch.py" "$picture" --corners 0a0a0a)"; white=$?
  [ "$white" -eq 0 ] || fail "a window frame is not the dark ground (status $white): $verdict"
done

out="$(run_once "$shots/window-second-start.png")"; status=$?
[ "$status" -eq 0 ] || fail "second start ended with status $status"
# Set just before the first start's window closed.
expect 'PROBE {"stored":"kept"}'
no_error

# A first start with a deep link keeps it for the page; second starts hand themselves over, but
# not to a window that is closing.
export XDG_RUNTIME_DIR="$home/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"
cat "$here/probe_prelude.js" "$here/second_start_probe.js" >"$home/second-start-probe.js"
TAVRINE_TEST_PROBE="$home/second-start-probe.js" in_own_session timeout 90 xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- "$program" "TAVRINE-STUDIO://auth-callback#first=1" >"$home/first.txt" 2>"$home/stderr.txt" &
first=$!
for _ in $(seq 1 300); do grep -q '"ready":true' "$home/first.txt" && break; sleep 0.1; done
grep -q '"ready":true' "$home/first.txt" || { out="$(cat "$home/first.txt")"; fail "first start never got ready"; }
for args in "tavrine-studio://auth-callback#second=2" "" "tavrine-studio://a tavrine-studio://b" "https://example.com/" \
  "tavrine-studio://auth-callback#last"; do
  # shellcheck disable=SC2086
  timeout 10 "$program" $args; status=$?
  [ "$status" -eq 0 ] || { out="$(cat "$home/first.txt")"; fail "second start ($args) ended with status $status"; }
done
# A start that meets the window closing is not handed to it (it would show nothing): it waits for
# the program to end and opens its own window.
for _ in $(seq 1 300); do grep -q '"closing":true' "$home/first.txt" && break; sleep 0.1; done
grep -q '"closing":true' "$home/first.txt" || { out="$(cat "$home/first.txt")"; fail "the first window never began to close"; }
{ echo 'window.TAVRINE_LATE_START = true;'; cat "$home/second-start-probe.js"; } >"$home/late-start-probe.js"
TAVRINE_TEST_PROBE="$home/late-start-probe.js" in_own_session timeout 90 xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- "$program" "tavrine-studio://auth-callback#late" >"$home/late.txt" 2>"$home/late-stderr.txt"; status=$?
[ "$status" -eq 0 ] || { out="$(cat "$home/late.txt")"; fail "the start during the close ended with status $status"; }
grep -qF 'PROBE {"late_start":["tavrine-studio://auth-callback#late"]}' "$home/late.txt" \
  || { out="$(cat "$home/late.txt")"; fail "the start during the close was handed to the closing window"; }
wait "$first"; status=$?
out="$(cat "$home/first.txt")"
[ "$status" -eq 0 ] || fail "first start ended with status $status"
expect 'PROBE {"start_urls":["tavrine-studio://auth-callback#first=1"]}'
expect 'PROBE {"deep_link":"tavrine-studio://auth-callback#second=2"}'
no_error
[ "$(grep -c '"deep_link"' <<<"$out")" -eq 2 ] || fail "expected exactly the two deep-link events"
