#!/usr/bin/env bash
# The real window under Xvfb gets bridge messages with fields of the wrong type, its own secret
# with more after a NUL, messages past 16 MiB on both channels, and messages from a child frame:
# each is refused with a sentence; an event made before a call's answer reaches the page first;
# the program keeps answering, and closing the window still ends it with status 0.
set -uo pipefail
program="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache"
unset LOCALAPPDATA USERPROFILE

out="$(TAVRINE_TEST_PROBE="$here/bridge_probe.js" timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- "$program" 2>"$home/stderr.txt")"; status=$?

fail() { echo "FAIL: $*"; echo "--- program output:"; echo "$out"; echo "--- stderr:"; tail -20 "$home/stderr.txt"; exit 1; }
expect() { grep -qF -- "$1" <<<"$out" || fail "missing: $1"; }

[ "$status" -eq 0 ] || fail "the program ended with status $status"
unreadable='{"error":"The bridge message cannot be read."}'
expect "PROBE {\"kind_number\":$unreadable}"
expect "PROBE {\"kind_null\":$unreadable}"
expect 'PROBE {"name_number":{"error":"The bridge message names no command."}}'
expect 'PROBE {"op_number":{"error":"The bridge message names no operation."}}'
expect 'PROBE {"dialog_directory_text":{"error":"invalid args `directory` for command `dialog.open`: invalid type: string \"yes\", expected a boolean"}}'
expect 'PROBE {"dialog_args_number":{"error":"Only a folder can be chosen here."}}'
expect 'PROBE {"dialog_title_number":{"error":"invalid args `title` for command `dialog.open`: invalid type: integer `5`, expected a string"}}'
expect 'PROBE {"opener_url_number":{"error":"invalid args `url` for command `opener.open_url`: invalid type: integer `5`, expected a string"}}'
expect 'PROBE {"opener_args_list":{"error":"invalid args `url` for command `opener.open_url`: command opener.open_url missing required key url"}}'
expect 'PROBE {"exit_code_text":{"error":"invalid args `code` for command `process.exit`: invalid type: string \"x\", expected i32"}}'
expect 'PROBE {"invoke_args_text":{"ok":{"connected":false}}}'
expect 'PROBE {"without_secret":{"error":"The page may not call app.version."}}'
expect 'PROBE {"with_secret":{"ok":"0.1.1"}}'
expect 'PROBE {"secret_with_nul":{"error":"The page may not call app.version."}}'
expect 'PROBE {"secret_with_nul_alone":{"error":"The page may not call app.version."}}'
expect 'PROBE {"oversized_object":{"error":"This request is too large for Tavrine Studio to read."}}'
expect 'PROBE {"oversized_calls":{"rejected":"This request is too large for Tavrine Studio to read."}}'
expect 'PROBE {"oversized_invoke":{"rejected":"This request is too large for Tavrine Studio to read."}}'
expect 'PROBE {"child_invoke":{"error":"This page may not call Tavrine Studio."}}'
expect 'PROBE {"child_op":{"error":"The page may not call app.version."}}'
expect 'PROBE {"child_guess":{"error":"The page may not call app.version."}}'
expect 'PROBE {"event_before_answer":["event","answer"]}'
expect 'PROBE {"still_answering":"0.1.1"}'
