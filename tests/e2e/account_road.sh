#!/usr/bin/env bash
# Sign-in by password in the real program: the window's sign-in card, the bridge, the devstack's
# backend and a real, private keyring. With TAVRINE_E2E_SIGN_OUT=1 it then signs out through the
# page and checks that the stored session is gone (needs the native sign_out command).
set -uo pipefail
program="$1"
devstack="$2"
shots="$3"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
keyring="$here/../support/with-keyring"
sign_out="${TAVRINE_E2E_SIGN_OUT:-0}"
mkdir -p "$shots"
rm -f "$shots/account-road.png"
# shellcheck source=lib.sh
. "$here/lib.sh"

start_devstack "$devstack" || { echo "FAIL: the devstack did not start"; exit 1; }

{
  printf 'window.TAVRINE_SCREENSHOT = "%s";\n' "$shots/account-road.png"
  [ "$sign_out" = "1" ] && printf 'window.TAVRINE_SIGN_OUT = true;\n'
  cat "$here/probe_prelude.js" "$here/account_probe.js"
} >"$work/probe.js"

TAVRINE_KEYRING_HOME="$work/keyring-home" TAVRINE_BACKEND_URL="$backend_url" TAVRINE_BACKEND_KEY="devstack-key" TAVRINE_TEST_PROBE="$work/probe.js" \
  in_own_session timeout 150 "$keyring" xvfb-run -a -s "-screen 0 1280x1024x24" "$program" >"$work/out.txt" 2>"$work/err.txt"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status"
grep -qF 'PROBE {"before":{"access":"signedout","has_account":false}}' "$work/out.txt" || fail "the page did not start signed out"
grep -qF 'PROBE {"signed_in":{"access":"ok","account_body":true,"email":"producer@example.com","has_account":true,"sign_in_card":false}}' \
  "$work/out.txt" || fail "signing in through the page did not store the session and show the account"
if [ "$sign_out" = "1" ]; then
  grep -qF 'PROBE {"signed_out":{"access":"signedout","email":null,"has_account":false,"sign_in_card":true}}' "$work/out.txt" \
    || fail "signing out through the page left a session behind"
fi
[ -s "$shots/account-road.png" ] || fail "no screenshot"
if [ "$sign_out" = "1" ]; then echo "account road: signed in and out"; else echo "account road: signed in (sign-out not checked)"; fi
