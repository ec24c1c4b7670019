#!/usr/bin/env bash
# Starts one bench at its smallest, as the tests do (`ctest -L bench`): one round, the smallest
# sizes, BENCH_SMOKE set. It shows that the bench still builds, starts, runs its probe and ends
# well; a bench whose probe breaks stops with a message saying so and fails the test. Not a
# timing: the figures of a smoke run mean nothing.
#
# usage: bench/smoke.sh NAME BUILD_FOLDER
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
name="$1"
build="$(realpath "$2")"
export BENCH_SMOKE=1 BENCH_ROUNDS=1
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

case "$name" in
  snapshots) BENCH_RESTORE_MB=8 "$build/bench/snapshots_bench" "$work/snapshots" ;;
  agent_relay) "$build/bench/agent_relay_bench" 200 ;;
  audio_count) "$build/bench/audio_count_bench" "$work/tree" ;;
  report) BENCH_LOG_MB=4 "$build/bench/report_bench" "$work/report" ;;
  update_download) "$build/bench/update_download_bench" "$work/download" ;;
  page_message) "$build/bench/page_message_bench" ;;
  command_hold)
    BENCH_COUNT=20 python3 "$here/main_thread_data.py" "$work/home/Documents/Ableton/User Library/Tavrine"
    TAVRINE_KEYRING_HOME="$work/home" "$here/../tests/support/with-keyring" "$build/bench/command_hold_bench"
    ;;
  startup) BENCH_IDLE_S=1 "$build/bench/startup_bench" "$build/tavrine-studio" "$build/bench/startup_baseline" ;;
  stream_window)
    BENCH_SIZES=100 BENCH_TIMEOUT_S=300 "$here/stream_window_bench.sh" \
      "$build/tavrine-studio" "$build/devstack" "$build/bench/startup_baseline"
    ;;
  main_thread) BENCH_COUNT=20 BENCH_LONG_CHAT=50 "$here/main_thread_bench.sh" "$build/tavrine-studio" "$build/devstack" ;;
  idle_memory)
    BENCH_COUNT=20 BENCH_IDLE_MIN=0 BENCH_SETTLE_S=1 BENCH_SAMPLE_S=1 BENCH_VIEWS=chat \
      BENCH_DEVSTACK="$build/devstack" "$here/idle_memory_bench.sh" "$build/tavrine-studio"
    ;;
  concurrent_calls)
    BENCH_CALLS=20 BENCH_CALL_ROUNDS=2 "$here/concurrent_calls.sh" "$build/tavrine-studio" \
      "$build/bench/concurrent_calls_baseline"
    ;;
  *)
    echo "bench/smoke.sh: no bench called $name" >&2
    exit 2
    ;;
esac
