#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses the Python package from
# there: importable from the prefix's package directory, its library the copy
# installed beside it, its pytest plugin found through its entry point and
# starting the installed demo host.
# Then the same package installed by pip from a copy of python/, offline.
#   install_test.sh BUILD-DIR PYTHON
set -uo pipefail
build=$1 python=$2
source_dir=$(cd "$(dirname "$0")" && pwd)
work=$PWD/python_install_test.work
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 2
prefix=$work/prefix

fail() {
  echo "FAIL: $*"
  exit 1
}

cmake --install "$build" --prefix "$prefix" >install.out || fail "cmake --install (install.out)"
site=$(cmake -L -N "$build" | sed -n 's/^VELNORY_PYTHON_INSTALL_DIR:STRING=//p')
[ -n "$site" ] || fail "no VELNORY_PYTHON_INSTALL_DIR in the build's cache"
package=$prefix/$site/velnory
for f in __init__.py terminal.py pytest_plugin.py libvelnoryc.so _locations.py; do
  [ -e "$package/$f" ] || fail "$site/velnory/$f is not installed"
done

# Nothing of the build or the source tree may be used from here on.
export PYTHONPATH=$prefix/$site
unset VELNORY_LIBRARY VELNORY_DEMO_HOST
out=$("$python" - "$package" <<'PY'
import os, sys
import velnory, velnory._native, velnory.demo_host
from importlib.metadata import entry_points, version
package = sys.argv[1]
velnory._native.library()  # loaded at the first use, not at import
assert os.path.dirname(os.path.realpath(velnory.__file__)) == os.path.realpath(package), velnory.__file__
libs = [l.split()[-1] for l in open("/proc/self/maps") if "libvelnoryc" in l]
assert libs and all(os.path.dirname(os.path.realpath(l)) == os.path.realpath(package) for l in libs), libs
assert velnory.demo_host.recorded_command() is not None
plugins = [e.value for e in entry_points(group="pytest11") if e.value.startswith("velnory")]
assert plugins == ["velnory.pytest_plugin"], plugins
print("velnory", version("velnory"), "from", package)
PY
) || fail "the installed package: $out"
echo "$out"
# pytest loads the plugin by itself: its options are there.
"$python" -m pytest -p no:cacheprovider --help >pytest-help.out 2>&1
grep -q -- "--velnory-demo-host" pytest-help.out || fail "pytest did not load the installed plugin (pytest-help.out)"
# The plugin starts the installed demo host, and a test drives it.
[ "$("$python" -c 'import velnory.demo_host as d; print(d.find_command())')" -ef "$prefix/bin/velnory-demo-host" ] ||
  fail "the package does not start the installed demo host"
mkdir suite && cat >suite/test_installed.py <<'PY'
def test_sign_on_screen(terminal):
    assert terminal.find("Sign On")
PY
"$python" -m pytest -p no:cacheprovider -q suite >suite.out 2>&1 || fail "a test on the installed fixtures: $(tail -20 suite.out)"
echo "the Python package is installed and usable from $prefix"

if ! "$python" -m pip --version >/dev/null 2>&1; then
  echo "note: no pip for $python; the pip install is not tried"
  exit 0
fi
# pip from a tree that was never built (a copy of python/ alone), into a
# fresh virtual environment that sees the system's packages (pytest): it
# installs, pytest still runs unrelated tests, the first Terminal says to
# build, and the library is found once it is built and installed.
mkdir unbuilt && cp -r "$source_dir/pyproject.toml" "$source_dir/velnory" unbuilt/ || fail "copying python/"
[ ! -e unbuilt/velnory/libvelnoryc.so ] || fail "the source tree holds a built library"
unset PYTHONPATH
"$python" -m venv --system-site-packages --without-pip venv || fail "making a venv"
venv/bin/python -m pip install --no-build-isolation --no-index --no-deps ./unbuilt >pip.out 2>&1 ||
  fail "pip install of an unbuilt tree (pip.out)"
mkdir unrelated && echo 'def test_unrelated(): pass' >unrelated/test_unrelated.py
VELNORY_LIBRARY= venv/bin/python -m pytest -p no:cacheprovider -q unrelated >unrelated.out 2>&1 ||
  fail "pytest of an unrelated suite with the unbuilt package: $(tail -20 unrelated.out)"
missing=$(cd unrelated && VELNORY_LIBRARY=/nowhere/libvelnoryc.so ../venv/bin/python -c '
import velnory
try:
    velnory.Terminal()
except velnory.LibraryMissing as e:
    print(e)
') || fail "the first Terminal without a library"
case $missing in *"velnory cannot load"*"build"*) ;; *) fail "no 'build first' in: $missing" ;; esac
for how in "VELNORY_LIBRARY=$prefix/lib/libvelnoryc.so" "LD_LIBRARY_PATH=$prefix/lib"; do
  env "$how" venv/bin/python -c '
import os, sys, velnory
assert velnory.__file__.startswith(sys.argv[1]), velnory.__file__
velnory.Terminal().close()
libs = {os.path.realpath(l.split()[-1]) for l in open("/proc/self/maps") if "libvelnoryc" in l}
assert libs == {os.path.realpath(sys.argv[2])}, libs
' "$work/venv" "$prefix/lib/libvelnoryc.so" || fail "the pip-installed package with $how"
done
echo "pip installs an unbuilt tree; the package finds the library once it is built"
