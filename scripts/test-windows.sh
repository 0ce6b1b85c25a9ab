#!/usr/bin/env bash
# Cross-builds the 32-bit Windows DLLs and their tests with mingw-w64 and runs
# the tests under wine, in a private network namespace.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
"$top/scripts/setup.sh"

dir=${VELNORY_WINDOWS_BUILD:-$top/build-windows}
# With the native build of scripts/test.sh there, the Windows client is also
# tested against its Java test host, and velterm.exe by velterm's own suites
# against the native demo host.
native=""
[ -f "$top/build/lib/velnory_testhost.jar" ] && native="$top/build"
configure_and_build "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/toolchain-mingw-i686.cmake" \
  -DVELNORY_JAVA=OFF -DVELNORY_NATIVE_BUILD="$native"

# Wine's sockets are made by its wineserver, in the wineserver's network
# namespace. Outside a private one this computer's own address would be an
# external one, so without a namespace the tests are not run at all.
if ! unshare -n true 2>/dev/null; then
  echo "test-windows: no private network namespace here; the wine tests are skipped" >&2
  exit 0
fi

run_under_wine() {  # build-dir
  wine_env="$1/wine-env.sh"
  local env=$wine_env rc=0
  "$env" wineserver -k 2>/dev/null || true  # none from outside the namespace
  trap '"$wine_env" wineserver -k 2>/dev/null || true' EXIT
  # One server for every test, in here. wineboot makes or updates the prefix
  # and starts wine's services, which would otherwise start with the first
  # test and hold its output open; they get no terminal or pipe of ours.
  "$env" wineserver -p </dev/null >/dev/null 2>&1
  "$env" wine wineboot --init </dev/null >/dev/null 2>&1
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 120 || rc=$?
  return $rc
}
export -f run_under_wine
export jobs
isolated bash -c 'run_under_wine "$1"' run_under_wine "$dir"
