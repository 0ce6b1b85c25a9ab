# Installs the build into a temporary prefix and checks what is there; builds
# a consumer with find_package(velnory) and the C example with pkg-config;
# starts the installed demo host and drives it with the installed velterm,
# both C programs and the Java example on the installed libraries, and the
# installed vt host with velterm; then
# makes the CPack archive and checks its contents.
#   install_test.sh BUILD-DIR JAVA
set -uo pipefail
build=$1 java=$2
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
source "$top/scripts/demo_host.sh"
work=$PWD/install_test.work
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
prefix=$work/prefix
trap 'demo_host_stop >/dev/null 2>&1' EXIT

fail() {
  echo "FAIL: $*"
  exit 1
}

# Whether program $1 loads the prefix's libvelnoryc, by its versioned name.
loads_installed() {
  local path
  path=$(ldd "$1" | awk '$1 == "libvelnoryc.so.0" { print $3 }')
  [ -n "$path" ] && [ "$(readlink -f "$path")" = "$(readlink -f "$prefix/lib/libvelnoryc.so.0")" ]
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
files=(include/velnoryc.h include/velnory.h share/java/velnoryc.jar bin/velterm
       bin/velnory-demo-host share/java/velnory-demo-host.jar share/doc/velnory/LICENSE
       share/java/velnory-junit.jar share/java/velnoryc-sources.jar share/java/velnoryc-javadoc.jar
       share/java/velnory-junit-sources.jar share/java/velnory-junit-javadoc.jar
       lib/cmake/velnory/velnoryConfig.cmake lib/cmake/velnory/velnoryConfigVersion.cmake
       lib/cmake/velnory/velnoryTargets.cmake lib/pkgconfig/velnoryc.pc
       bin/velnory-vt-host share/java/velnory-vt-host.jar lib/libvelnory-vt.so)
for lib in velnoryc velnorys; do
  files+=("lib/lib$lib.so" "lib/lib$lib.so.0" "lib/lib$lib.so.$version")
done

cmake --install "$build" --prefix "$prefix" >install.out || fail "cmake --install (install.out)"
for f in "${files[@]}"; do [ -e "$prefix/$f" ] || fail "$f is not installed"; done
# One library file each, named by its soname, and the two links to it.
for lib in velnoryc velnorys; do
  [[ -f $prefix/lib/lib$lib.so.$version && ! -L $prefix/lib/lib$lib.so.$version ]] ||
    fail "lib$lib.so.$version is not the library file"
  [ "$(readlink "$prefix/lib/lib$lib.so.0")" = "lib$lib.so.$version" ] || fail "lib$lib.so.0 is not a link to the file"
  [ "$(readlink "$prefix/lib/lib$lib.so")" = "lib$lib.so.0" ] || fail "lib$lib.so is not a link to lib$lib.so.0"
  soname=$(objdump -p "$prefix/lib/lib$lib.so.$version" | awk '$1 == "SONAME" { print $2 }')
  [ "$soname" = "lib$lib.so.0" ] || fail "lib$lib's soname is '$soname'"
done
# What is meant to be moved or copied to another computer holds no path of
# this one's build or sources.
for f in "$prefix"/bin/velnory-demo-host "$prefix"/bin/velnory-vt-host "$prefix"/lib/pkgconfig/*.pc "$prefix"/lib/cmake/velnory/*.cmake; do
  grep -qF -e "$build" -e "$top" "$f" && fail "${f#"$prefix"/} holds a path of the build"
done
grep -q "^Copyright (c) 2026 the velnory authors$" "$prefix/share/doc/velnory/LICENSE" || fail "LICENSE names no copyright"

# The installed programs use the installed library, not the build tree's.
loads_installed "$prefix/bin/velterm" || fail "velterm does not load $prefix/lib/libvelnoryc.so.0"
"$prefix/bin/velterm" --help >/dev/null || fail "the installed velterm does not run"

cmake -S "$here/consumer" -B consumer -DCMAKE_PREFIX_PATH="$prefix" >configure.out 2>&1 ||
  fail "configuring the consumer: $(cat configure.out)"
grep -q "velnory_JAR: $prefix/share/java/velnoryc.jar" configure.out || fail "velnory_JAR is not set"
grep -q "velnory_LICENSE: MIT" configure.out || fail "velnory_LICENSE is not set"
cmake --build consumer >build.out 2>&1 || fail "building the consumer: $(cat build.out)"
loads_installed consumer/consumer || fail "the consumer does not load the installed library"

# The C example with nothing but pkg-config and a compiler; it runs with the
# prefix's libraries on the library path.
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
pkg-config --exists --print-errors "velnoryc = $version" || fail "pkg-config does not find velnoryc $version"
# shellcheck disable=SC2046 # pkg-config prints separate options
"${CC:-cc}" -std=c11 -Wall -Wextra -Werror -o lookup-c "$top/examples/c/lookup.c" \
  $(pkg-config --cflags --libs velnoryc) >cc.out 2>&1 || fail "building lookup.c with pkg-config: $(cat cc.out)"
LD_LIBRARY_PATH=$prefix/lib loads_installed lookup-c || fail "lookup-c does not load the installed library"

# The installed demo host, on the installed velnorys and the JVM of the
# build; JAVA_OPTS (-Xcheck:jni from ctest) reaches it through its launcher.
JAVA_HOME=$(dirname "$(dirname "$(readlink -f "$java")")") \
  demo_host_start "$work/host" "$prefix/bin/velterm" "$prefix/bin/velnory-demo-host" --delay 20 ||
  fail "the installed demo host does not serve"
grep -q "^call " "$work/host/host.out" || fail "the demo host traced no call of velterm"
"$prefix/bin/velterm" --port "$DEMO_HOST_PORT" check-text "Sign On" || fail "velterm does not see the sign-on screen"

out=$(consumer/consumer "$DEMO_HOST_PORT") || fail "the consumer: $out"
[[ $out == *"Sign On"* ]] || fail "the consumer read '$out', not the sign-on screen"
record='customer 100001: Ada Lindqvist, Tromsø, balance 1,204.50'
out=$(LD_LIBRARY_PATH=$prefix/lib ./lookup-c --port "$DEMO_HOST_PORT" 2>&1)
[ "$out" = "$record" ] || fail "lookup-c printed '$out'"
# The installed jar loads libvelnoryc.so through System.loadLibrary from the
# prefix alone; the example's own classes come from the build.
# shellcheck disable=SC2086 # JAVA_OPTS holds separate options
out=$("$java" ${JAVA_OPTS:-} -Djava.library.path="$prefix/lib" \
  -cp "$prefix/share/java/velnoryc.jar:$build/lib/velnory-lookup.jar" velnory.example.Lookup \
  --port "$DEMO_HOST_PORT" 2>&1)
[ "$out" = "$record" ] || fail "the Java example printed '$out'"
demo_host_stop || fail "the host did not stop"

# The installed vt host, its native library from the prefix.
JAVA_HOME=$(dirname "$(dirname "$(readlink -f "$java")")") \
  demo_host_start "$work/vt-host" "$prefix/bin/velterm" "$prefix/bin/velnory-vt-host" -- \
  sh -c 'echo "installed vt host"; exec cat' || fail "the installed vt host does not serve"
"$prefix/bin/velterm" --port "$DEMO_HOST_PORT" check-text "installed vt host" ||
  fail "velterm does not see the vt host's program"
demo_host_stop || fail "the vt host did not stop"

# A JUnit suite built and run on the installed jars alone (and Debian's
# JUnit): the extension starts the installed demo host beside velnoryc.jar.
jars=$prefix/share/java/velnoryc.jar:$prefix/share/java/velnory-junit.jar
console=/usr/share/java/junit-platform-console-standalone.jar
suite=$top/examples/java/junit/src/test/java/velnory/example/junit
"$(dirname "$(readlink -f "$java")")/javac" -d suite -cp "$jars:$console" "$suite/SignOn.java" "$suite/SignOnTest.java" \
  >javac.out 2>&1 || fail "compiling a suite on the installed jars: $(cat javac.out)"
# shellcheck disable=SC2086 # JAVA_OPTS holds separate options
"$java" ${JAVA_OPTS:-} -Djava.library.path="$prefix/lib" -jar "$console" --disable-banner --fail-if-no-tests \
  --class-path "suite:$jars" --select-class velnory.example.junit.SignOnTest >suite.out 2>&1 ||
  fail "the suite on the installed jars: $(cat suite.out)"

cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$work/package" >cpack.out 2>&1 || fail "cpack: $(cat cpack.out)"
archive=$(ls "$work"/package/velnory-*.tar.gz 2>/dev/null | head -1)
[ -n "$archive" ] || fail "cpack made no archive"
tar tzf "$archive" >contents.txt
for f in "${files[@]}"; do grep -q "/$f\$" contents.txt || fail "$f is not in $(basename "$archive")"; done
echo "installed, consumed and packed: $(basename "$archive")"
