#!/usr/bin/env bash
# Builds a Release tree and runs the benchmark in a private network
# namespace: the full stack and a raw loopback round trip side by side, and
# memory over a million requests; then the Python row (bench/python_text.py),
# the agents' row (bench/mcp_answers.py) and the peers rows on real programs
# (bench/peers.py).
# Arguments go to both (--quick for a short run; --cpu N or --no-pin for
# the CPU placement).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$top/scripts/setup.sh" build

configure_and_build "$top/build-release" -DCMAKE_BUILD_TYPE=Release -DVELNORY_TESTS=OFF
run=$(mktemp -d "${TMPDIR:-/tmp}/velnory-bench.XXXXXX")
trap 'rm -rf "$run"' EXIT
cd "$run"  # both libraries write their log into the current directory
status=0
isolated "$top/build-release/bin/velnory_bench" "$@" || status=$?
# The Python row: Terminal.text() against C's vel_get_text in one run.
isolated "${VELNORY_PYTHON:-/usr/bin/python3}" "$top/bench/python_text.py" "$top/build-release" "$@" ||
  { rc=$?; [ "$rc" -le "$status" ] || status=$rc; }
# The agents' row: what velterm mcp gives an agent per step, whole screens against changes.
isolated "${VELNORY_PYTHON:-/usr/bin/python3}" "$top/bench/mcp_answers.py" "$top/build-release" "$@" ||
  { rc=$?; [ "$rc" -le "$status" ] || status=$rc; }
# The trace rows' page of 10,000 calls, opened in headless Chromium.
/usr/bin/python3 "$top/bench/trace_page.py" "$run/trace-10000.jsonl.html" ||
  { rc=$?; [ "$rc" -le "$status" ] || status=$rc; }
# Waits on the vt host for a program's output: looks, host waits, pexpect.
isolated "${VELNORY_PYTHON:-/usr/bin/python3}" "$top/bench/vt_wait.py" "$top/build-release" "$@" ||
  { rc=$?; [ "$rc" -le "$status" ] || status=$rc; }
# pexpect's wait for a printed text, next to the benchmark's wait rows.
"${VELNORY_PYTHON:-/usr/bin/python3}" "$top/bench/pexpect_wait.py" "$@" || true
# The peers rows: real programs (dialog, vim, a shell) on the vt host, by
# velnory from C and Python, tmux send-keys/capture-pane and pexpect+pyte.
isolated "${VELNORY_PYTHON:-/usr/bin/python3}" "$top/bench/peers.py" "$top/build-release" "$@" || true
exit "$status"
