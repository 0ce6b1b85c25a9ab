# Installs the build into a temporary prefix, checks what is there, builds
# a consumer program with find_package(velnory) and runs it against a demo
# host that loads the installed server library; then makes the CPack archive
# and checks its contents.
#   install_test.sh BUILD-DIR JAVA
set -uo pipefail
build=$1 java=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/demo_host.sh"
work=$PWD/install_test.work
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
prefix=$work/prefix
trap 'demo_host_stop >/dev/null 2>&1' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# Whether program $1 loads libvelnoryc.so from the prefix.
loads_installed() {
  local path
  path=$(ldd "$1" | awk '$1 == "libvelnoryc.so" { print $3 }')
  [ -n "$path" ] && [ "$(readlink -f "$path")" = "$(readlink -f "$prefix/lib/libvelnoryc.so")" ]
}

files=(include/velnoryc.h lib/libvelnoryc.so lib/libvelnorys.so share/java/velnoryc.jar bin/velterm
       lib/cmake/velnory/velnoryConfig.cmake lib/cmake/velnory/velnoryConfigVersion.cmake
       lib/cmake/velnory/velnoryTargets.cmake)

cmake --install "$build" --prefix "$prefix" >install.out || fail "cmake --install (install.out)"
for f in "${files[@]}"; do [ -e "$prefix/$f" ] || fail "$f is not installed"; done
# The installed programs use the installed library, not the build tree's.
loads_installed "$prefix/bin/velterm" || fail "velterm does not load $prefix/lib/libvelnoryc.so"
"$prefix/bin/velterm" --help >/dev/null || fail "the installed velterm does not run"

cmake -S "$here/consumer" -B consumer -DCMAKE_PREFIX_PATH="$prefix" >configure.out 2>&1 ||
  fail "configuring the consumer: $(cat configure.out)"
grep -q "velnory_JAR: $prefix/share/java/velnoryc.jar" configure.out || fail "velnory_JAR is not set"
cmake --build consumer >build.out 2>&1 || fail "building the consumer: $(cat build.out)"
loads_installed consumer/consumer || fail "the consumer does not load the installed library"

# shellcheck disable=SC2086 # JAVA_OPTS holds separate options
demo_host_start "$work/host" "$prefix/bin/velterm" "$java" ${JAVA_OPTS:-} -Djava.library.path="$prefix/lib" \
  -cp "$build/lib/velnory-demo-host.jar" velnory.demo.Main || fail "a demo host on the installed velnorys"
out=$(consumer/consumer "$DEMO_HOST_PORT") || fail "the consumer: $out"
[[ $out == *"Sign On"* ]] || fail "the consumer read '$out', not the sign-on screen"
demo_host_stop || fail "the host did not stop"

cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/package" >cpack.out 2>&1 || fail "cpack: $(cat cpack.out)"
archive=$(ls "$work"/package/velnory-*.tar.gz 2>/dev/null | head -1)
[ -n "$archive" ] || fail "cpack made no archive"
tar tzf "$archive" >contents.txt
for f in "${files[@]}"; do grep -q "/$f\$" contents.txt || fail "$f is not in $(basename "$archive")"; done
echo "installed, consumed and packed: $(basename "$archive")"
