#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the same tests
# with AddressSanitizer and UndefinedBehaviorSanitizer (JVM tests included,
# with the sanitizer runtime preloaded into the JVM), and the fuzz targets
# for a bounded time each (VELNORY_FUZZ_SECONDS, default 60).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$top/scripts/setup.sh"

configure_and_build "$top/build"
isolated ctest --test-dir "$top/build" --output-on-failure -j "$jobs"

configure_and_build "$top/build-asan" -DVELNORY_SANITIZE=ON
isolated ctest --test-dir "$top/build-asan" --output-on-failure -j "$jobs"

"$top/scripts/fuzz.sh"

"$top/scripts/test-windows.sh"
