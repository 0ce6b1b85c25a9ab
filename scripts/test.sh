#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$top/scripts/setup.sh"

configure_and_build "$top/build"
isolated ctest --test-dir "$top/build" --output-on-failure -j "$jobs"
"$top/scripts/test-windows.sh"
