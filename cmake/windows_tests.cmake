# The tests of a cross build for Windows: GoogleTest built from source with
# the cross compiler, every test program run under wine, and a check of
# what the two DLLs export and import.
#
# Wine's sockets live in the network namespace of its wineserver: run ctest
# only inside a private one (scripts/test-windows.sh does), where this
# computer's own address is loopback.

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
# (scripts/lib.sh: isolated), where this computer's own address is 127.0.0.1.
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

find_program(VELNORY_OBJDUMP NAMES i686-w64-mingw32-objdump objdump REQUIRED)
add_test(NAME dll_exports COMMAND ${CMAKE_COMMAND}
  -D OBJDUMP=${VELNORY_OBJDUMP}
  -D SERVER_DLL=$<TARGET_FILE:velnorys>
  -D CLIENT_DLL=$<TARGET_FILE:velnoryc>
  -D CLIENT_HEADER=${PROJECT_SOURCE_DIR}/include/velnoryc.h
  -D CLIENT_JAVA=${PROJECT_SOURCE_DIR}/java/qorin/outsideinterface/VelTerm.java
  -P ${PROJECT_SOURCE_DIR}/cmake/check_exports.cmake)

# Loads both DLLs through the system loader, in a directory of its own so
# that no other test's client log gets in the way.
add_executable(dll_load_tests ${PROJECT_SOURCE_DIR}/tests/dll_load_test.cpp)
target_link_libraries(dll_load_tests PRIVATE velnory_common GTest::gtest_main velnory_warnings)
add_dependencies(dll_load_tests velnorys velnoryc)
set(VELNORY_DLL_LOAD_DIR ${CMAKE_CURRENT_BINARY_DIR}/dll_load)
file(MAKE_DIRECTORY ${VELNORY_DLL_LOAD_DIR})
include(GoogleTest)
gtest_discover_tests(dll_load_tests WORKING_DIRECTORY ${VELNORY_DLL_LOAD_DIR})
