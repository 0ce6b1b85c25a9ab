#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLLs and their tests with mingw-w64 and runs
# the tests under wine, in a private network namespace.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$top/scripts/setup.sh"

dir=${VELNORY_WINDOWS_BUILD:-$top/build-windows}
configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" \
  -DVELNORY_JAVA=OFF

# Wine's sockets are made by its wineserver, in the wineserver's network
# namespace. Outside a private one this computer's own address would be an
# external one, so without a namespace the tests are not run at all.
if ! unshare -n true 2>/dev/null; then
  echo "test-windows: no private network namespace here; the wine tests are skipped" >&2
  exit 0
fi

run_under_wine() {  # build-dir
  local env="$1/wine-env.sh" rc=0
  "$env" wineserver -k 2>/dev/null || true  # none from outside the namespace
  "$env" wineserver -p                       # one server for every test, in here
  "$env" wine wineboot --init                # makes or updates the prefix
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 120 || rc=$?
  "$env" wineserver -k
  return $rc
}
export -f run_under_wine
export jobs
isolated bash -c 'run_under_wine "$1"' run_under_wine "$dir"
