"""Where the library is looked for, and what a missing one says. Each case
runs in a fresh Python, where no libvelnoryc is loaded yet."""

import ctypes.util
import json
import os
import shutil
import subprocess
import sys

import pytest

from velnory import _native

LIBRARY = os.environ.get("VELNORY_LIBRARY") or str(_native.PACKAGE_DIR / _native.FILE_NAME)

# The package's import loads no library: load() is tried alone.
LOAD = """
import json, os, sys
from pathlib import Path
sys.path.insert(0, os.path.dirname(os.path.dirname(sys.argv[1])))
from velnory import _native as native
try:
    lib = native.load(json.loads(sys.argv[2]), Path(sys.argv[3]))
except ImportError as e:
    print("ImportError:", e)
else:
    print("loaded", os.path.realpath(lib._name))
"""


def load(environ: dict, package_dir) -> str:
    run = subprocess.run([sys.executable, "-c", LOAD, _native.__file__, json.dumps(environ), str(package_dir)],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    return run.stdout.strip()


@pytest.fixture
def package_dir(tmp_path):
    return tmp_path / "velnory"


@pytest.fixture
def copy(package_dir):
    package_dir.mkdir()
    shutil.copy(LIBRARY, package_dir / _native.FILE_NAME)
    return str(package_dir / _native.FILE_NAME)


def test_the_variable_comes_first(package_dir, copy):
    assert load({"VELNORY_LIBRARY": LIBRARY}, package_dir) == "loaded " + os.path.realpath(LIBRARY)


def test_then_the_copy_beside_the_package(package_dir, copy):
    assert load({}, package_dir) == "loaded " + copy
    assert load({"VELNORY_LIBRARY": "/nowhere/libvelnoryc.so"}, package_dir) == "loaded " + copy


@pytest.mark.parametrize("environ, expected", [
    ({}, ["beside the package", "the system's loader"]),
    ({"VELNORY_LIBRARY": "/nowhere/libvelnoryc.so"}, ["VELNORY_LIBRARY: /nowhere/libvelnoryc.so"]),
    ({"VELNORY_LIBRARY": ctypes.util.find_library("m") or "libm.so.6"}, ["lacks vel_open"]),
], ids=["nothing", "missing-path", "not-velnoryc"])
def test_import_error_says_where_it_looked(package_dir, environ, expected):
    if ctypes.util.find_library("velnoryc"):
        pytest.skip("this system's loader has a libvelnoryc of its own")
    message = load(environ, package_dir)
    assert message.startswith("ImportError: velnory cannot load")
    for text in [str(package_dir / _native.FILE_NAME), "VELNORY_LIBRARY", *expected]:
        assert text in message


def test_a_missing_library_fails_at_first_use_not_at_import(tmp_path):
    shutil.copytree(_native.PACKAGE_DIR, tmp_path / "velnory",
                    ignore=shutil.ignore_patterns(_native.FILE_NAME, "__pycache__"))
    env = dict(os.environ, PYTHONPATH=str(tmp_path), VELNORY_LIBRARY="/nowhere/libvelnoryc.so")
    run = subprocess.run([sys.executable, "-c", """
import velnory
for attempt in range(2):  # the same reason each time
    try:
        velnory.Terminal()
    except ImportError as e:
        assert isinstance(e, velnory.LibraryMissing), type(e)
        print(e)
"""], env=env, capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert len(lines) == 2 and lines[0] == lines[1]
    assert "velnory cannot load" in lines[0] and "/nowhere/libvelnoryc.so" in lines[0]
