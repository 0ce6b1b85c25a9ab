#!/usr/bin/env bash
# The Python row of the benchmark: Terminal.text() against C's vel_get_text
# in one run (bench/python_text.py), on a Release build, in a private
# network namespace. Arguments go to bench/python_text.py (--rounds, --calls).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$top/scripts/setup.sh" build

configure_and_build "$top/build-release" -DCMAKE_BUILD_TYPE=Release -DVELNORY_TESTS=OFF
run=$(mktemp -d "${TMPDIR:-/tmp}/velnory-bench-python.XXXXXX")
trap 'rm -rf "$run"' EXIT
cd "$run"  # both libraries write their log into the current directory
isolated /usr/bin/python3 "$top/bench/python_text.py" "$top/build-release" "$@"
