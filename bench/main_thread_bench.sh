#!/usr/bin/env bash
# Main-thread stalls of the real window with a full home: 1,000 saved chats, 1,000 project threads
# and 1,000 snapshot projects, signed in to the devstack's backend with the refresh token in a real
# (private) keyring. Each round starts the program under Xvfb with the stall watch on; the probe
# page boots, idles two seconds (the baseline: the idle loop's own lateness), then opens the
# history, rereads its newest chat (a long one, 500 messages) and continues it in the chat, opens
# the project thread and the snapshots, and reads the studio and the account and saves a chat. Prints, per phase, the median over rounds of the main loop's longest lateness and of the
# longest main-thread handling of one page message, the idle phase beside them; and the page's own
# main thread (the web process): its longest task per phase, measured by the probe.
#
# usage: bench/main_thread_bench.sh [program] [devstack]   (defaults: build/tavrine-studio, build/devstack)
# BENCH_ROUNDS=n sets the rounds (default 5); BENCH_COUNT=n the chats, threads and projects
# (default 1,000); BENCH_LONG_CHAT=n the messages of the long chat (default 500).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/.."
program="$(realpath "${1:-$root/build/tavrine-studio}")"
devstack="$(realpath "${2:-$root/build/devstack}")"
rounds="${BENCH_ROUNDS:-5}"
export BENCH_COUNT="${BENCH_COUNT:-1000}"
export BENCH_LONG_CHAT="${BENCH_LONG_CHAT:-500}"
keyring="$root/tests/support/with-keyring"
# shellcheck source=../tests/e2e/lib.sh
. "$root/tests/e2e/lib.sh"

start_devstack "$devstack" || { echo "the devstack did not start"; exit 1; }
# No Live: the thread and the snapshots fall back to the newest of the 1,000.
no_live || { echo "no port to refuse Live's connections on"; exit 1; }

home="$work/home"
mkdir -p "$home"
python3 "$here/main_thread_data.py" "$home/Documents/Ableton/User Library/Tavrine"

run_program() {  # PROBE_PREFIX OUT
  { printf 'window.BENCH_COUNT = %s; window.BENCH_LONG_CHAT = %s; %s\n' "$BENCH_COUNT" "$BENCH_LONG_CHAT" "$1"
    cat "$here/main_thread_probe.js"; } >"$work/probe.js"
  TAVRINE_KEYRING_HOME="$home" TAVRINE_BACKEND_URL="$backend_url" TAVRINE_BACKEND_KEY="devstack-key" \
    TAVRINE_STALL_WATCH=1 TAVRINE_TEST_PROBE="$work/probe.js" \
    in_own_session timeout 300 "$keyring" xvfb-run -a -s "-screen 0 1280x1024x24" "$program" >"$2" 2>"$2.err"
}

run_program "window.TAVRINE_BENCH_SETUP = true; window.TAVRINE_REFRESH_TOKEN = \"$refresh_token\";" "$work/setup.txt"
grep -qF 'PROBE {"setup":true}' "$work/setup.txt" \
  || { echo "main-thread bench stopped: signing in failed:"; cat "$work/setup.txt"; tail -20 "$work/setup.txt.err"; exit 1; }

for round in $(seq 1 "$rounds"); do
  run_program "" "$work/round-$round.txt"
  if ! grep -q "^PROBE {\"chats\":$BENCH_COUNT," "$work/round-$round.txt"; then
    broke="$(grep -m1 '^PROBE {"error"' "$work/round-$round.txt")"
    if [ -n "$broke" ]; then
      echo "main-thread bench stopped: the probe broke in round $round: ${broke#PROBE }"
    else
      echo "main-thread bench stopped: round $round gave no result; its output:"
      cat "$work/round-$round.txt"
    fi
    tail -20 "$work/round-$round.txt.err"
    exit 1
  fi
  cat "$work/round-$round.txt.err" >>"$work/round-$round.txt"
done

python3 - "$rounds" "$work" <<'PY'
import json, os, statistics, sys
rounds, work = int(sys.argv[1]), sys.argv[2]
phases = {}
for r in range(1, rounds + 1):
    for line in open(f"{work}/round-{r}.txt"):
        if line.startswith("STALL "):
            row = json.loads(line[6:])
            phases.setdefault(row["phase"], []).append(row)
print(f"main-thread stalls over {rounds} rounds (median; worst round in brackets), {os.environ['BENCH_COUNT']} chats, threads, projects")
print(f"{'phase':<20} {'loop held ms':>16} {'one page message ms':>24} {'its cpu ms':>11}  longest message (worst round)")
for name, rows in phases.items():
    loop = [row["loop_ms"] for row in rows]
    message = [row["message_ms"] for row in rows]
    cpu = [row["message_cpu_ms"] for row in rows]
    worst = max(rows, key=lambda row: row["message_ms"])
    print(f"{name:<20} {statistics.median(loop):8.1f} [{max(loop):5.1f}] {statistics.median(message):14.1f} [{max(message):5.1f}] "
          f"{statistics.median(cpu):11.1f}  {worst['message']}")
page = {}
for r in range(1, rounds + 1):
    for line in open(f"{work}/round-{r}.txt"):
        if line.startswith("PROBE {") and '"page_phase"' in line:
            row = json.loads(line[6:])
            page.setdefault(row["page_phase"], []).append(row)
print()
print("the page's main thread (web process): longest time between two of its turns, and spells over 50 ms")
print(f"{'phase':<20} {'page held ms':>16} {'spells > 50 ms':>15}")
for name, rows in page.items():
    held = [row["longest_ms"] for row in rows]
    spells = [row["over_50ms"] for row in rows]
    print(f"{name:<20} {statistics.median(held):8.1f} [{max(held):5.1f}] {statistics.median(spells):8.0f} [{max(spells):3d}]")
if page:
    worst = max(statistics.median(row["longest_ms"] for row in rows) for name, rows in page.items() if name not in ("boot",))
    print(f"longest page task after the boot {worst:.1f} ms (target under 50 ms)")
print()
idle = statistics.median(row["loop_ms"] for row in phases["idle"])
busy = max(statistics.median(row["loop_ms"] for row in rows) for name, rows in phases.items() if name not in ("idle", "run"))
print(f"longest loop stall of a page phase {busy:.1f} ms against the idle loop's own {idle:.1f} ms (the frame budget is 16 ms)")
PY
