#!/usr/bin/env bash
# Memory of the real window left idle on each view: the UI process and the web process, sampled
# over BENCH_IDLE_MIN minutes (default 30) once the view is open. The home is the main-thread
# bench's: 1,000 saved chats, 1,000 project threads and 1,000 snapshot projects of 50 copies,
# signed in to the devstack's backend with the token in a private keyring; no Live (the Live poll
# goes on finding none). Each view runs in a window of its own, all at once, each with its own
# copy of the home; with more than one program (a build before a change and one after) every
# program shows every view, side by side.
#
# Prints per program and view the UI and web processes' Pss, RSS and anonymous memory at the
# start (the first sample after BENCH_SETTLE_S, default 60, seconds on the view), at the end, and
# their growth in MB a minute: the slope of a least-squares line through the samples, so that a
# collection's drop or a cache's one step does not read as a rate.
#
# usage: bench/idle_memory_bench.sh [program...]   (default: build/tavrine-studio)
#        (build them with: cmake --build build --target tavrine-studio devstack)
# BENCH_IDLE_MIN  minutes idle on each view (default 30; a shorter run shows a rate sooner)
# BENCH_VIEWS     the views, among chat, snapshots, history, settings, account (default "chat snapshots")
# BENCH_SAMPLE_S  seconds between samples (default 30)
# BENCH_SETTLE_S  seconds on the view before the first sample counted (default 60)
# BENCH_SAMPLES   a file to which every sample is written as it is taken (one JSON line each)
# BENCH_STALL_WATCH=1  runs the windows with the stall watch and prints, per window, the longest
#                 hold of the native main thread by one page message (its command, clock and
#                 processor time) and the median of each minute's longest
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$here/.."
programs=()
for program in "${@:-$root/build/tavrine-studio}"; do programs+=("$(realpath "$program")"); done
devstack="$(realpath "${BENCH_DEVSTACK:-$root/build/devstack}")"
idle_min="${BENCH_IDLE_MIN:-30}"
views="${BENCH_VIEWS:-chat snapshots}"
sample_s="${BENCH_SAMPLE_S:-30}"
settle_s="${BENCH_SETTLE_S:-60}"
keyring="$root/tests/support/with-keyring"
# shellcheck source=../tests/e2e/lib.sh
. "$root/tests/e2e/lib.sh"

start_devstack "$devstack" || { echo "the devstack did not start"; exit 1; }
no_live || { echo "no port to refuse Live's connections on"; exit 1; }

stall_watch=()
[ -n "${BENCH_STALL_WATCH:-}" ] && stall_watch=(TAVRINE_STALL_WATCH=1)
run_program() {  # PROGRAM HOME PROBE_PREFIX OUT [timeout]
  { printf '%s\n' "$3"; cat "$here/idle_memory_probe.js"; } >"$4.probe.js"
  TAVRINE_KEYRING_HOME="$2" TAVRINE_BACKEND_URL="$backend_url" TAVRINE_BACKEND_KEY="devstack-key" \
    TAVRINE_TEST_PROBE="$4.probe.js" in_own_session env "${stall_watch[@]}" timeout "${5:-300}" "$keyring" xvfb-run -a -s "-screen 0 1280x1024x24" "$1" >"$4" 2>"$4.err"
}

# One home, signed in once, copied for each window: every run starts from the same files.
template="$work/home"
mkdir -p "$template"
python3 "$here/main_thread_data.py" "$template/Documents/Ableton/User Library/Tavrine"
# On a loaded machine the keyring's first start can outlast the sign-in; it is tried again.
for _ in 1 2 3; do
  run_program "${programs[0]}" "$template" \
    "window.TAVRINE_BENCH_SETUP = true; window.TAVRINE_REFRESH_TOKEN = \"$refresh_token\";" "$work/setup.txt"
  grep -qF 'PROBE {"setup":true}' "$work/setup.txt" && break
done
grep -qF 'PROBE {"setup":true}' "$work/setup.txt" || { echo "signing in failed:"; cat "$work/setup.txt"; tail -20 "$work/setup.txt.err"; exit 1; }

echo "idle memory bench: ${#programs[@]} program(s), views: $views, $idle_min min idle, a sample every $sample_s s, load $(cut -d' ' -f1-3 /proc/loadavg)"
runs=()
windows=()
n=0
for program in "${programs[@]}"; do
  n=$((n + 1))
  for view in $views; do
    name="$n-$view"
    cp -a "$template" "$work/home-$name"
    # The window lives until the sampler ends it; the timeout is a backstop only.
    run_program "$program" "$work/home-$name" "window.TAVRINE_BENCH_VIEW = \"$view\";" "$work/run-$name.txt" \
      $((idle_min * 60 + settle_s + 1200)) &
    windows+=("$!")
    runs+=("$name|$program|$view")
  done
done

python3 - "$work" "$idle_min" "$sample_s" "$settle_s" "${BENCH_SAMPLES:-}" "${runs[@]}" <<'PY'
import json, os, signal, sys, time

work, idle_min, sample_s, settle_s, samples_file = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
runs = [dict(zip(("name", "program", "view"), spec.split("|"))) for spec in sys.argv[6:]]
log = open(samples_file, "a") if samples_file else None


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def children():
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        stat = read(f"/proc/{entry}/stat")
        close = stat.rfind(")")
        if close < 0:
            continue
        found.setdefault(int(stat[close + 2:].split()[1]), []).append(int(entry))
    return found


def below(pid, tree):
    out, pending = [], [pid]
    while pending:
        for child in tree.get(pending.pop(), []):
            out.append(child)
            pending.append(child)
    return out


def memory(pid):
    """MB of Pss, RSS and anonymous memory of one process, from smaps_rollup."""
    figures = {"pss": 0.0, "rss": 0.0, "anon": 0.0}
    for line in read(f"/proc/{pid}/smaps_rollup").splitlines():
        key, _, rest = line.partition(":")
        field = {"Pss": "pss", "Rss": "rss", "Anonymous": "anon"}.get(key)
        if field:
            figures[field] = int(rest.split()[0]) / 1024
    return figures


def processes(run):
    """The run's UI process (the program, by its path) and its web process."""
    tree = children()
    ui = web = None
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{entry}/exe") != run["program"]:
                continue
        except OSError:
            continue
        environ = read(f"/proc/{entry}/environ")
        if f"/home-{run['name']}\0" not in environ and not environ.endswith(f"/home-{run['name']}"):
            continue
        ui = int(entry)
        for child in below(ui, tree):
            if read(f"/proc/{child}/comm").startswith("WebKitWebProces"):
                web = child
    return ui, web


# Each window opens its view, then settles; the clock of a run starts at its view.
deadline = time.time() + 900
opened = {}
while len(opened) < len(runs) and time.time() < deadline:
    for run in runs:
        if run["name"] in opened:
            continue
        text = read(f"{work}/run-{run['name']}.txt")
        if '"error"' in text:
            sys.exit(f"{run['name']}: {text}")
        if "view_open" in text:
            opened[run["name"]] = time.time()
    time.sleep(1)
if len(opened) < len(runs):
    sys.exit("not every view opened: " + ", ".join(r["name"] for r in runs if r["name"] not in opened))

start = max(opened.values()) + settle_s
end = start + idle_min * 60
samples = {run["name"]: [] for run in runs}
pids = {}
next_at = start
while True:
    now = time.time()
    if now < next_at:
        time.sleep(min(1.0, next_at - now))
        continue
    for run in runs:
        ui, web = pids.get(run["name"]) or processes(run)
        if ui is None or web is None:
            sys.exit(f"{run['name']}: the window or its web process is gone")
        pids[run["name"]] = (ui, web)
        row = {"t_min": (now - start) / 60, "ui": memory(ui), "web": memory(web)}
        if row["ui"]["rss"] == 0:
            sys.exit(f"{run['name']}: the window ended")
        samples[run["name"]].append(row)
        if log:
            log.write(json.dumps({"run": run["name"], "view": run["view"], **row}) + "\n")
            log.flush()
    if now >= end:
        break
    next_at += sample_s
for ui, web in pids.values():
    os.kill(ui, signal.SIGTERM)


def slope(points):
    n = len(points)
    if n < 2:
        return 0.0
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    var = sum((x - mx) ** 2 for x, _ in points)
    return sum((x - mx) * (y - my) for x, y in points) / var if var else 0.0


print(f"\n{'program':<4} {'view':<10} {'process':<4} {'figure':<5} {'start MB':>9} {'end MB':>8} {'growth MB':>10} {'MB/min':>8}")
for run in runs:
    rows = samples[run["name"]]
    for process in ("ui", "web"):
        for figure in ("pss", "rss", "anon"):
            first, last = rows[0][process][figure], rows[-1][process][figure]
            rate = slope([(row["t_min"], row[process][figure]) for row in rows])
            print(f"{run['name'].split('-')[0]:<4} {run['view']:<10} {process:<4} {figure:<5} {first:9.1f} {last:8.1f} {last - first:+10.2f} {rate:+8.3f}")
stalls = {}
for run in runs:
    for line in read(f"{work}/run-{run['name']}.txt").splitlines():
        if line.startswith("STALL "):
            stalls.setdefault(run["name"], []).append(json.loads(line[6:]))
if stalls:
    print("\nthe native main thread's longest hold by one page message, per minute (stall watch)")
    for run in runs:
        minutes = stalls.get(run["name"], [])
        if not minutes:
            continue
        worst = max(minutes, key=lambda row: row["message_ms"])
        held = sorted(row["message_ms"] for row in minutes)
        loop = max(row["loop_ms"] for row in minutes)
        print(f"{run['name']:<14} {len(minutes):3d} minutes: median {held[len(held) // 2]:6.1f} ms, longest {worst['message_ms']:6.1f} ms "
              f"({worst['message_cpu_ms']:.1f} ms on the processor) {worst['message']}; loop's longest lateness {loop:.1f} ms")
print(f"\nminutes sampled: {rows[-1]['t_min']:.1f}; programs: " +
      ", ".join(f"{i + 1} = {p}" for i, p in enumerate(dict.fromkeys(r['program'] for r in runs))))
PY
status=$?
[ "$status" -ne 0 ] || wait "${windows[@]}"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $status
