#!/usr/bin/env bash
# A long streamed answer in the real window next to a minimal page. For each size (1,000, 4,000
# and 10,000 text pieces of 16 characters by default), each round starts the program under Xvfb,
# signed in to the devstack's backend, and asks the stand-in agent one message whose answer comes
# in that many pieces (bench/stream_window_probe.js); and starts the minimal WebKitGTK program
# (bench/startup/baseline.c in its --stream mode), which runs the same agent and hands each line
# to a page that appends the text to one text node. Which goes first alternates by round. Prints
# per size the medians of: the time from the first piece (and from the message) until all is
# shown, the page's longest task in that time, and the web process's peak resident memory
# (VmHWM, read once all is shown); each with the ratio to the minimal page, and the load; and for
# the program, what ran inside its longest task (frame callbacks, batches of events).
# Both run on the painter the program chooses for itself here.
#
# usage: bench/stream_window_bench.sh [program] [devstack] [baseline]
#   (defaults: build/tavrine-studio, build/devstack, build/bench/startup_baseline)
# BENCH_SIZES="1000 4000 10000", BENCH_ROUNDS=n (default 3), BENCH_TIMEOUT_S=s for one run
# (default 600; a run that shows nothing by then is reported as such).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/.."
program="$(realpath "${1:-$root/build/tavrine-studio}")"
devstack="$(realpath "${2:-$root/build/devstack}")"
baseline="$(realpath "${3:-$root/build/bench/startup_baseline}")"
sizes="${BENCH_SIZES:-1000 4000 10000}"
rounds="${BENCH_ROUNDS:-3}"
run_timeout="${BENCH_TIMEOUT_S:-600}"
keyring="$root/tests/support/with-keyring"
agent="$root/resources/engine/tavrine/assistant/agent.py"
# shellcheck source=../tests/e2e/lib.sh
. "$root/tests/e2e/lib.sh"

# The program takes the CPU painter where the machine has no GPU render node; the minimal page
# gets the same choice.
if ! compgen -G "/dev/dri/renderD*" >/dev/null; then
  export WEBKIT_SKIA_ENABLE_CPU_RENDERING="${WEBKIT_SKIA_ENABLE_CPU_RENDERING:-1}"
fi
export TAVRINE_AGENT_CONTROL="$work/agent.json"
start_devstack "$devstack" || { echo "the devstack did not start"; exit 1; }
home="$work/home"
mkdir -p "$home"
results="$work/results.txt"
: >"$results"

# start_run OUT COMMAND...: starts COMMAND in a session of its own under Xvfb and the keyring;
# sets run_sid (the session, read from its file) and run_pid.
start_run() {
  local out="$1" sid_file
  shift
  sid_file="$(mktemp -p "$work/sessions")"
  TAVRINE_KEYRING_HOME="$home" TAVRINE_BACKEND_URL="$backend_url" TAVRINE_BACKEND_KEY="devstack-key" \
    setsid --wait bash -c 'echo $$ >"$0"; exec "$@"' "$sid_file" \
    timeout "$run_timeout" "$keyring" xvfb-run -a -s "-screen 0 1280x1024x24" "$@" >"$out" 2>"$out.err" &
  run_pid=$!
  run_sid=""
  while [ -z "$run_sid" ] && kill -0 "$run_pid" 2>/dev/null; do run_sid="$(cat "$sid_file")"; sleep 0.05; done
}

# The highest VmHWM (kB) of the session's web processes.
web_peak_kb() {
  local pid peak=0 kb
  for pid in $(pgrep -s "$1" -x WebKitWebProces); do
    kb="$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null)"
    [ -n "$kb" ] && [ "$kb" -gt "$peak" ] && peak="$kb"
  done
  echo "$peak"
}

# measure SIDE SIZE PATTERN OUT COMMAND...: one run; waits for the line holding PATTERN, reads the
# web process's peak memory, ends the run and appends a result line.
measure() {
  local side="$1" size="$2" pattern="$3" out="$4" line peak pid
  shift 4
  start_run "$out" "$@"
  while kill -0 "$run_pid" 2>/dev/null && ! grep -q "$pattern" "$out"; do sleep 0.05; done
  line="$(grep -m1 "$pattern" "$out")"
  peak="$(web_peak_kb "$run_sid")"
  if [ -n "$run_sid" ]; then
    for pid in $(pgrep -s "$run_sid"); do kill -TERM "$pid" 2>/dev/null; done
  fi
  wait "$run_pid" 2>/dev/null
  printf '%s\t%s\t%s\t%s\t%s\n' "$side" "$size" "$peak" "$(cut -d' ' -f1-3 /proc/loadavg)" "${line:-none}" >>"$results"
  # A run that measured nothing ends the bench: medians of what did not happen would say nothing.
  if [ -z "$line" ]; then
    echo "stream bench stopped: $side at $size pieces showed nothing within ${run_timeout} s:"
    tail -n 5 "$out" "$out.err"
    exit 1
  fi
  case "$line" in
    'PROBE {"error"'*)
      echo "stream bench stopped: the probe broke ($side at $size pieces): ${line#PROBE }"
      tail -n 5 "$out.err"
      exit 1
      ;;
  esac
}

probe_with() {  # PREFIX: the probe, after a line of settings and the road tests' prelude
  { printf '%s\n' "$1"; cat "$root/tests/e2e/probe_prelude.js" "$here/stream_window_probe.js"; } >"$work/probe.js"
}

probe_with "window.STREAM_SETUP = true; window.TAVRINE_REFRESH_TOKEN = \"$refresh_token\";"
TAVRINE_TEST_PROBE="$work/probe.js" start_run "$work/setup.txt" "$program"
wait "$run_pid"
grep -qF 'PROBE {"setup":true}' "$work/setup.txt" \
  || { echo "stream bench stopped: signing in failed:"; cat "$work/setup.txt"; tail -n 5 "$work/setup.txt.err"; exit 1; }

painter="WebKit's default"
[ -n "${WEBKIT_SKIA_ENABLE_CPU_RENDERING:-}" ] && painter="WEBKIT_SKIA_ENABLE_CPU_RENDERING=$WEBKIT_SKIA_ENABLE_CPU_RENDERING"
echo "streaming bench: sizes $sizes, $rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg), painter $painter"
for size in $sizes; do
  printf '{"answer": "pieces:%s"}\n' "$size" >"$TAVRINE_AGENT_CONTROL"
  probe_with "window.STREAM_PIECES = $size;"
  for round in $(seq 1 "$rounds"); do
    for turn in 0 1; do
      if [ $(((round + turn) % 2)) -eq 0 ]; then
        measure minimal "$size" '^shown ' "$work/minimal-$size-$round.txt" "$baseline" --stream "$agent"
      else
        TAVRINE_TEST_PROBE="$work/probe.js" measure tavrine "$size" '^PROBE {.*"stream":\|^PROBE {"error"' \
          "$work/tavrine-$size-$round.txt" "$program"
      fi
    done
    echo "  $size pieces, round $round of $rounds done (load $(cut -d' ' -f1-3 /proc/loadavg))"
  done
done

python3 - "$results" <<'PY'
import json, statistics, sys
runs = {}
for row in open(sys.argv[1]):
    side, size, peak, load, line = row.rstrip("\n").split("\t", 4)
    report = None
    if line.startswith("shown "):
        report = json.loads(line[6:])
    elif line.startswith("PROBE {") and '"stream":' in line:
        report = json.loads(line[6:])
    entry = runs.setdefault(int(size), {}).setdefault(side, [])
    entry.append({"report": report, "peak_mb": int(peak) / 1024, "load": load})

def med(rows, key):
    values = [r["report"][key] for r in rows if r["report"]]
    return statistics.median(values) if values else float("nan")

def ratio(a, b):
    return a / b if b else float("nan")

print()
print("medians per size (ours against the minimal page in the same engine, same painter)")
print(f"{'pieces':>7} {'':<8} {'first->shown ms':>16} {'send->shown ms':>15} {'longest task ms':>16} {'web peak MB':>12}  runs shown  load (1 5 15 min)")
for size in sorted(runs):
    sides = runs[size]
    for side in ("minimal", "tavrine"):
        rows = sides.get(side, [])
        shown = sum(1 for r in rows if r["report"])
        exact = "" if side == "minimal" else ("  all exact" if all(r["report"] and r["report"].get("exact") for r in rows) else "  TEXT DIFFERS")
        peak = statistics.median(r["peak_mb"] for r in rows) if rows else float("nan")
        loads = ", ".join(r["load"] for r in rows)
        print(f"{size:>7} {side:<8} {med(rows, 'first_to_shown_ms'):16.0f} {med(rows, 'send_to_shown_ms'):15.0f} "
              f"{med(rows, 'longest_ms'):16.1f} {peak:12.1f}  {shown}/{len(rows)}{exact}  [{loads}]")
    parts = [r["report"].get("in_longest") for r in sides.get("tavrine", []) if r["report"]]
    parts = [p for p in parts if p]
    if parts:
        part = lambda key: statistics.median(p[key] for p in parts)
        print(f"{size:>7} {'':<8} within our longest task: frame callbacks {part('frames_ms'):.1f} ms (longest one "
              f"{part('frame_max_ms'):.1f}), {part('batches'):.0f} batches of {part('batch_events'):.0f} events in "
              f"{part('batches_ms'):.1f} ms "
              f"(longest {part('batch_max_ms'):.1f} ms for {part('batch_max_events'):.0f} events, its longest step from "
              f"one event to the next {part('step_max_ms'):.1f} ms, after piece {part('step_at_piece'):.0f}); before the "
              f"first of these {part('before_first_ms'):.1f} ms, after the last {part('after_last_ms'):.1f} ms")
    base, ours = sides.get("minimal", []), sides.get("tavrine", [])
    if base and ours:
        print(f"{size:>7} {'ratio':<8} {ratio(med(ours, 'first_to_shown_ms'), med(base, 'first_to_shown_ms')):15.2f}x "
              f"{ratio(med(ours, 'send_to_shown_ms'), med(base, 'send_to_shown_ms')):14.2f}x {'':>16} "
              f"{ratio(statistics.median(r['peak_mb'] for r in ours), statistics.median(r['peak_mb'] for r in base)):11.2f}x")
print("targets at 10,000 pieces: time to show all at most 2x the minimal page's, the page's longest task under 50 ms,")
print("the web process's peak memory under 1.3x the minimal page's")
PY
