# What the tests of a cross build for Windows need: GoogleTest built from
# source with the cross compiler, and wine to run every test program
# (tests/windows has the tests of the Windows build alone).
#
# Wine's sockets live in the network namespace of its wineserver: run ctest
# only inside a private one (scripts/test-windows.sh does), where this
# computer's own address is on loopback.

set(VELNORY_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources, built for cross builds")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${VELNORY_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# wine-env.sh runs a command with this build's wine settings: a prefix of
# the build's own, quiet, without the downloads of Mono and Gecko. It refuses
# to run where a network interface other than loopback exists. The first
# wine start in a new prefix makes it, which takes a while:
# scripts/test-windows.sh does that before ctest.
find_program(VELNORY_WINE wine REQUIRED)
set(VELNORY_WINE_ENV ${CMAKE_BINARY_DIR}/wine-env.sh)
file(CONFIGURE OUTPUT ${VELNORY_WINE_ENV} @ONLY CONTENT [[#!/bin/sh
# Runs a command with the wine settings of this build: wine-env.sh wine x.exe
# Only inside a private network namespace with nothing but loopback
# (scripts/lib.sh: isolated), where this computer's own address is on loopback.
if [ -r /proc/net/dev ] && awk 'NR > 2 { sub(/:.*/, "", $1); if ($1 != "lo") n++ } END { exit n == 0 }' /proc/net/dev; then
  echo "wine-env.sh: not inside a private network namespace; run: scripts/test-windows.sh" >&2
  exit 1
fi
export WINEPREFIX='@CMAKE_BINARY_DIR@/wine'
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml='
exec "$@"
]])
file(CHMOD ${VELNORY_WINE_ENV} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELNORY_WINE_ENV} ${VELNORY_WINE})
# Tests are listed when ctest runs (under wine, in the namespace), not at
# build time.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
