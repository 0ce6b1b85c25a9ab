#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# starting from the committed seeds (tests/fuzz/corpus/TARGET) and what
# earlier runs here found (build-fuzz/fuzz/TARGET/corpus).
#   scripts/fuzz.sh [SECONDS_EACH]   (default 60; VELNORY_FUZZ_SECONDS too)
# A crash, a hang or a harness disagreement fails the run; the input is kept
# as build-fuzz/fuzz/TARGET/crash-*. Copy it into tests/fuzz/corpus/TARGET/
# and the normal build replays it in fuzz_replay_test from then on.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
seconds=${1:-${VELNORY_FUZZ_SECONDS:-60}}
build=$top/build-fuzz

# Only the two targets: the rest of a fuzz build is of no use here.
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DVELNORY_WERROR=ON -DVELNORY_FUZZ=ON \
  -DVELNORY_TESTS=OFF -DVELNORY_JAVA=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target server_fuzzer client_fuzzer

run_one() {  # target
  local target=$1 dir=$build/fuzz/$1
  mkdir -p "$dir/corpus"
  # -timeout: one input running longer than 10 s counts as a hang.
  (cd "$dir" && isolated "$build/bin/${target}_fuzzer" -max_total_time="$seconds" -max_len=16384 \
      -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$dir/" \
      corpus "$top/tests/fuzz/corpus/$target" >"$dir/output.txt" 2>&1)
}

status=0
pids=()
for target in server client; do
  run_one "$target" & pids+=($!)
done
for i in 0 1; do
  target=$([ "$i" = 0 ] && echo server || echo client)
  if wait "${pids[$i]}"; then
    echo "fuzz $target: $(grep -E '^stat::number_of_executed_units' "$build/fuzz/$target/output.txt" | awk '{print $2}') inputs in ${seconds} s, no failure"
  else
    status=1
    echo "fuzz $target FAILED; its output:"
    tail -n 40 "$build/fuzz/$target/output.txt"
    ls "$build/fuzz/$target"/crash-* "$build/fuzz/$target"/timeout-* "$build/fuzz/$target"/leak-* 2>/dev/null \
      | sed 's/^/  input kept: /'
  fi
done
exit $status
