#!/usr/bin/env bash
# Every real-window run has a runtime folder of its own: whatever XDG_RUNTIME_DIR the caller has
# (none, or the producer's own), a run sourcing lib.sh gets a new folder, mode 0700, that no
# other run shares and that is gone once the run has ended.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
caller_runtime="$(mktemp -d)"
trap 'rm -rf "$caller_runtime"' EXIT
failed=0

# one_run ENV-ARGUMENTS...: a run under `env ENV-ARGUMENTS`, which sources lib.sh and prints its
# runtime folder, that folder's mode and the run's work folder.
one_run() {
  env "$@" bash -c '. "$0/lib.sh"; echo "$XDG_RUNTIME_DIR $(stat -c %a "$XDG_RUNTIME_DIR") $work"' "$here"
}

for caller in "-u XDG_RUNTIME_DIR" "XDG_RUNTIME_DIR=$caller_runtime"; do
  # shellcheck disable=SC2086
  read -r first mode work < <(one_run $caller)
  # shellcheck disable=SC2086
  read -r second _ _ < <(one_run $caller)
  case "$first" in
    "$work"/*) ;;
    *) echo "FAIL ($caller): the runtime folder '$first' is not inside the run's work folder"; failed=1 ;;
  esac
  [ "$mode" = 700 ] || { echo "FAIL ($caller): the runtime folder's mode is $mode"; failed=1; }
  [ "$first" != "$second" ] || { echo "FAIL ($caller): two runs share the runtime folder $first"; failed=1; }
  [ ! -e "$first" ] || { echo "FAIL ($caller): the runtime folder $first stays after its run"; failed=1; }
done
[ -z "$(ls -A "$caller_runtime")" ] || { echo "FAIL: a run wrote into the caller's runtime folder"; failed=1; }
[ "$failed" -eq 0 ] && echo "runtime folders: one of its own per run"
exit "$failed"
