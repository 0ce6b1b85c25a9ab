"""Remote pytest-xdist workers (``--tx socket=...``, ``ssh=...``, ``popen//via=...``):
their files come back to the controller.

A remote worker writes its artifacts and report data into a private
folder of its own on its machine (never into one that other runs or
workers there share); when it finishes, the files in it travel to the
controller with the worker's other results, over xdist's own channel, and
land in the controller's artifacts and report data folders, where the
report finds them. Workers on the controller's machine (``-n``, plain
``popen``) write where the controller does, and nothing is copied.

Loaded by velnory.pytest_plugin; needs neither the library nor a host.
"""

from __future__ import annotations

import json
import os
import shutil
import tempfile
from pathlib import Path, PurePosixPath
from typing import Dict, Optional

import pytest

from ._files import write_private

# The plugin's options whose folders a remote worker fills.
FOLDERS = ("velnory_artifacts", "velnory_report_data")
ARTIFACTS, REPORT_DATA = FOLDERS[0], FOLDERS[1]
_REMOTE = "velnory_remote"  # in workerinput: the worker is on another machine
_FILES = "velnory_files"  # in workeroutput: folder option -> relative path -> bytes

_PRIVATE = pytest.StashKey[Path]()


def is_remote(spec) -> bool:
    """Whether an execnet gateway spec runs on another machine."""
    return not spec.popen or bool(spec.via)


@pytest.hookimpl(optionalhook=True)
def pytest_configure_node(node) -> None:
    node.workerinput[_REMOTE] = is_remote(node.gateway.spec)


@pytest.hookimpl(tryfirst=True)  # before the plugin reads the folders
def pytest_configure(config: pytest.Config) -> None:
    if not getattr(config, "workerinput", {}).get(_REMOTE):
        return
    private = Path(tempfile.mkdtemp(prefix=f"velnory-{config.workerinput.get('workerid', 'worker')}-"))
    config.stash[_PRIVATE] = private
    for option in FOLDERS:
        if _setting(config, option):
            setattr(config.option, option, str(private / option))


@pytest.hookimpl(trylast=True)  # after the plugin wrote its files, before xdist sends the results
def pytest_sessionfinish(session: pytest.Session) -> None:
    config = session.config
    private = config.stash.get(_PRIVATE, None)
    if private is None:
        return
    files: Dict[str, Dict[str, bytes]] = {}
    for option in FOLDERS:
        folder = private / option
        if folder.is_dir():
            files[option] = {path.relative_to(folder).as_posix(): path.read_bytes()
                             for path in sorted(folder.rglob("*")) if path.is_file() and not path.is_symlink()}
    config.workeroutput[_FILES] = files


def pytest_unconfigure(config: pytest.Config) -> None:
    private = config.stash.get(_PRIVATE, None)
    if private is not None:
        shutil.rmtree(private, ignore_errors=True)


@pytest.hookimpl(optionalhook=True)
def pytest_testnodedown(node, error) -> None:
    files = getattr(node, "workeroutput", None) or {}
    files = files.get(_FILES) or {}
    config = node.config
    for option, entries in files.items():
        folder = _folder(config, option)
        if folder is None:
            continue
        for name, content in entries.items():
            target = _inside(folder, name)
            if target is None:
                continue  # a name that would leave the folder: not written
            if option == REPORT_DATA and target.suffix == ".json":
                content = _relinked(content, _folder(config, ARTIFACTS), target.parent)
            target.parent.mkdir(parents=True, exist_ok=True)
            write_private(target, content)


def _setting(config: pytest.Config, option: str) -> Optional[str]:
    """The folder option's value as the plugin reads it: the command line's, else the ini file's."""
    value = getattr(config.option, option, None)
    if value is None:
        try:
            value = config.getini(option)
        except ValueError:  # no such ini key
            value = None
    return value or None


def _folder(config: pytest.Config, option: str) -> Optional[Path]:
    value = _setting(config, option)
    return Path(config.invocation_params.dir, value) if value else None


def _inside(folder: Path, name: str) -> Optional[Path]:
    """folder/name when name is a plain relative path that stays inside."""
    parts = PurePosixPath(name).parts
    if not parts or PurePosixPath(name).is_absolute() or any(p in ("..", "") for p in parts) or "\\" in name:
        return None
    return folder.joinpath(*parts)


def _relinked(content: bytes, artifacts: Optional[Path], directory: Path) -> bytes:
    """Report data whose "artifacts" (the artifacts folder, relative to the
    data's directory) names the controller's folder in place of the worker's."""
    try:
        data = json.loads(content)
    except ValueError:
        return content
    if not isinstance(data, dict) or "artifacts" not in data or artifacts is None:
        return content
    data["artifacts"] = Path(os.path.relpath(artifacts, directory)).as_posix()
    return json.dumps(data, ensure_ascii=False, indent=1).encode("utf-8")
