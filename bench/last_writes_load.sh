#!/usr/bin/env bash
# The page's last writes on a busy machine: runs the real-window road tests/e2e/last_writes.sh
# (eight starts, each writing 2 MB to local storage in the task that ends the program, by the
# window's close or process.exit, and reading the start before's) ROUNDS times in a row, with
# one busy loop per processor beside it, and prints how many rounds lost a write. A figure, not a
# test: CI runs the road itself once.
#
#   bench/last_writes_load.sh build/tavrine-studio [ROUNDS]   (default 20)
set -uo pipefail
program="$(realpath "$1")"
rounds="${2:-20}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
road="$here/../tests/e2e/last_writes.sh"
[ -x "$program" ] || { echo "bench: no program at $1"; exit 2; }

busy=()
stop_busy() { for pid in "${busy[@]:-}"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null; done; }
trap stop_busy EXIT
for _ in $(seq 1 "$(nproc)"); do
  bash -c 'while :; do :; done' &
  busy+=("$!")
done

lost=0
log="$(mktemp)"
for round in $(seq 1 "$rounds"); do
  started=$(date +%s.%N)
  if "$road" "$program" >"$log" 2>&1; then
    verdict=kept
  else
    verdict="LOST: $(grep -m1 '^FAIL' "$log")"
    lost=$((lost + 1))
  fi
  printf "round %2d: %s (%s s, load %s)\n" "$round" "$verdict" "$(awk -v s="$started" -v e="$(date +%s.%N)" "BEGIN { printf \"%.1f\", e - s }")" \
    "$(cut -d' ' -f1 /proc/loadavg)"
done
rm -f "$log"
echo "last writes under load: $lost of $rounds rounds lost a write ($(nproc) busy loops beside)"
[ "$lost" -eq 0 ]
