#!/usr/bin/env bash
# One message in the real program: the window's page sends it through the bridge, the stand-in
# agent answers under the stand-in uv with a token from the devstack's backend (the refresh token
# in a real, private keyring), and the page shows the answer and saves the conversation.
set -uo pipefail
program="$1"
devstack="$2"
shots="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
keyring="$here/../support/with-keyring"
mkdir -p "$shots"
rm -f "$shots/chat-road.png"
# shellcheck source=lib.sh
. "$here/lib.sh"

start_devstack "$devstack" || { echo "FAIL: the devstack did not start"; exit 1; }

{
  printf 'window.TAVRINE_REFRESH_TOKEN = "%s";\n' "$refresh_token"
  printf 'window.TAVRINE_SCREENSHOT = "%s";\n' "$shots/chat-road.png"
  cat "$here/probe_prelude.js" "$here/chat_probe.js"
} >"$work/probe.js"

TAVRINE_KEYRING_HOME="$work/keyring-home" TAVRINE_BACKEND_URL="$backend_url" TAVRINE_BACKEND_KEY="devstack-key" \
  TAVRINE_TEST_PROBE="$work/probe.js" in_own_session timeout 150 "$keyring" xvfb-run -a -s "-screen 0 1280x1024x24" "$program" >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
grep -qF 'PROBE {"has_account":true}' "$work/out.txt" || fail "the session was not stored"
grep -qF 'PROBE {"saved_messages":["user: Hello Tavrine","ai: (stand-in agent) You said: Hello Tavrine"]}' "$work/out.txt" \
  || fail "the conversation was not saved with its answer"
grep -qF 'PROBE {"answer_shown":true}' "$work/out.txt" || fail "the answer was not shown"
[ -s "$shots/chat-road.png" ] || fail "no screenshot"
