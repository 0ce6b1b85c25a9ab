#!/usr/bin/env bash
# Builds a Release tree and runs the benchmark in a private network
# namespace: the full stack and a raw loopback round trip side by side, and
# memory over a million requests. Arguments go to the benchmark
# (--quick for a short run; --cpu N or --no-pin for its CPU placement).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$top/scripts/setup.sh" build

configure_and_build "$top/build-release" -DCMAKE_BUILD_TYPE=Release -DVELNORY_TESTS=OFF
run=$(mktemp -d "${TMPDIR:-/tmp}/velnory-bench.XXXXXX")
trap 'rm -rf "$run"' EXIT
cd "$run"  # both libraries write their log into the current directory
isolated "$top/build-release/bin/velnory_bench" "$@"
