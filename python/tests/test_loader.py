"""Where the library is looked for, and what a missing one says."""

import ctypes.util
import os
import shutil
import subprocess
import sys

import pytest

from velnory import _native

LIBRARY = os.environ.get("VELNORY_LIBRARY") or str(_native.PACKAGE_DIR / _native.FILE_NAME)


@pytest.fixture
def package_with_copy(tmp_path):
    shutil.copy(LIBRARY, tmp_path / _native.FILE_NAME)
    return tmp_path


def loaded_from(lib) -> str:
    return os.path.realpath(lib._name)


def test_the_variable_comes_first(package_with_copy):
    lib = _native.load({"VELNORY_LIBRARY": LIBRARY}, package_with_copy)
    assert loaded_from(lib) == os.path.realpath(LIBRARY)


def test_then_the_copy_beside_the_package(package_with_copy):
    lib = _native.load({}, package_with_copy)
    assert loaded_from(lib) == str(package_with_copy / _native.FILE_NAME)
    lib = _native.load({"VELNORY_LIBRARY": str(package_with_copy / "missing.so")}, package_with_copy)
    assert loaded_from(lib) == str(package_with_copy / _native.FILE_NAME)


@pytest.mark.parametrize("environ, expected", [
    ({}, ["beside the package", "the system's loader"]),
    ({"VELNORY_LIBRARY": "/nowhere/libvelnoryc.so"}, ["VELNORY_LIBRARY: /nowhere/libvelnoryc.so"]),
    ({"VELNORY_LIBRARY": ctypes.util.find_library("m") or "libm.so.6"}, ["lacks vel_open"]),
], ids=["nothing", "missing-path", "not-velnoryc"])
def test_import_error_says_where_it_looked(tmp_path, environ, expected):
    if ctypes.util.find_library("velnoryc"):
        pytest.skip("this system's loader has a libvelnoryc of its own")
    with pytest.raises(ImportError) as caught:
        _native.load(environ, tmp_path)
    message = str(caught.value)
    assert str(tmp_path / _native.FILE_NAME) in message and "VELNORY_LIBRARY" in message
    for text in expected:
        assert text in message


def test_import_fails_with_import_error(tmp_path):
    shutil.copytree(_native.PACKAGE_DIR, tmp_path / "velnory",
                    ignore=shutil.ignore_patterns(_native.FILE_NAME, "__pycache__"))
    env = dict(os.environ, PYTHONPATH=str(tmp_path), VELNORY_LIBRARY="/nowhere/libvelnoryc.so")
    run = subprocess.run([sys.executable, "-c", "import velnory"], env=env, capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 1
    assert "ImportError: velnory cannot load" in run.stderr and "/nowhere/libvelnoryc.so" in run.stderr
