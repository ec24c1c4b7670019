#!/usr/bin/env bash
# 200 calls at once through the real window's bridge next to the minimal WebKitGTK program
# (bench/concurrent_calls/baseline.c) answering the same calls, in the same run. Each start runs 5
# warm-up rounds and BENCH_CALL_ROUNDS (default 30) timed rounds of BENCH_CALLS (default 200) calls
# sent at once; the two programs start alternately BENCH_ROUNDS times (default 5). Prints the
# median round of each and the ratio (target at most 1.15x).
#
# usage: bench/concurrent_calls.sh [program] [baseline]
#   (defaults: build/tavrine-studio, build/bench/concurrent_calls_baseline)
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/.."
program="$(realpath "${1:-$root/build/tavrine-studio}")"
baseline="$(realpath "${2:-$root/build/bench/concurrent_calls_baseline}")"
rounds="${BENCH_ROUNDS:-5}"
# shellcheck source=../tests/e2e/lib.sh
. "$root/tests/e2e/lib.sh"
no_live || { echo "no port to refuse Live's connections on"; exit 1; }
home="$work/home"
mkdir -p "$home"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_STATE_HOME="$home/.local/state" XDG_CACHE_HOME="$home/.cache"

{ printf 'window.BENCH_CALLS = %s; window.BENCH_CALL_ROUNDS = %s;\n' "${BENCH_CALLS:-200}" "${BENCH_CALL_ROUNDS:-30}"
  cat "$here/concurrent_calls/rounds.js"; } >"$work/rounds.js"
cat "$work/rounds.js" "$here/concurrent_calls/probe.js" >"$work/probe.js"

for round in $(seq 1 "$rounds"); do
  TAVRINE_TEST_PROBE="$work/probe.js" in_own_session timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" \
    dbus-run-session -- "$program" >"$work/ours-$round.out" 2>"$work/ours-$round.err"
  grep '^PROBE {"times"' "$work/ours-$round.out" | sed 's/^PROBE //' >"$work/ours-$round.txt"
  in_own_session timeout 300 xvfb-run -a -s "-screen 0 1280x1024x24" "$baseline" "$work/rounds.js" \
    >"$work/base-$round.out" 2>"$work/base-$round.err"
  grep '^TIMES \[' "$work/base-$round.out" | sed 's/^TIMES /{"times":/; s/$/}/' >"$work/base-$round.txt"
  for side in ours base; do
    [ -s "$work/$side-$round.txt" ] && continue
    broke="$(grep -m1 '^PROBE {"error"' "$work/$side-$round.out")"
    if [ -n "$broke" ]; then
      echo "concurrent-calls bench stopped: the probe broke ($side, round $round): ${broke#PROBE }"
    else
      echo "concurrent-calls bench stopped: no times from $side in round $round"
    fi
    tail -20 "$work/$side-$round.err"
    exit 1
  done
done

python3 - "$rounds" "$work" "${BENCH_CALLS:-200}" <<'PY'
import json, statistics, sys
rounds, work, calls = int(sys.argv[1]), sys.argv[2], sys.argv[3]
rows = {side: [json.load(open(f"{work}/{side}-{r}.txt"))["times"] for r in range(1, rounds + 1)] for side in ("ours", "base")}
ours = statistics.median(t for run in rows["ours"] for t in run)
base = statistics.median(t for run in rows["base"] for t in run)
# Each start's own ratio, the two starts of a round following each other.
per_round = [statistics.median(o) / statistics.median(b) for o, b in zip(rows["ours"], rows["base"])]
print(f"{calls} concurrent calls, median round over {rounds} starts of each (target at most 1.15x)")
print(f"  minimal WebKitGTK program  {base:8.2f} ms")
print(f"  Tavrine Studio             {ours:8.2f} ms   {ours / base:.2f}x   (median of the starts' own ratios {statistics.median(per_round):.2f}x)")
PY
