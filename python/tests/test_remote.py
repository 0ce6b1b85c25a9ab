"""Remote xdist workers' files on the controller: which workers count as
remote, and which of the names a worker sends may be written. (The whole
path, over machines that namespaces play, is python/scaleout.)"""

import json

import execnet
import pytest

from velnory.remote import _inside, _relinked, is_remote


@pytest.mark.parametrize("spec,remote", [
    ("popen", False), ("popen//python=python3", False), ("popen//chdir=/tmp/x", False),
    ("socket=10.0.0.2:8888", True), ("ssh=box", True), ("popen//via=gw0", True),
])
def test_which_workers_are_remote(spec, remote):
    assert is_remote(execnet.XSpec(spec)) is remote


@pytest.mark.parametrize("name,inside", [
    ("a.html", "a.html"), ("test_x/terminal.trace.jsonl", "test_x/terminal.trace.jsonl"),
    ("../a.html", None), ("a/../../b", None), ("/etc/passwd", None), ("", None), ("a\\..\\b", None),
])
def test_only_names_inside_the_folder_are_written(tmp_path, name, inside):
    assert _inside(tmp_path, name) == (tmp_path / inside if inside else None)


def test_report_data_names_the_controllers_artifacts_folder(tmp_path):
    data = {"format": "velnory-report-data", "artifacts": "../velnory_artifacts", "tests": []}
    moved = json.loads(_relinked(json.dumps(data).encode(), tmp_path / "art", tmp_path / "out" / "data"))
    assert moved["artifacts"] == "../../art" and moved["tests"] == []
    plain = json.dumps({"format": "velnory-report-data", "tests": []}).encode()
    assert _relinked(plain, tmp_path / "art", tmp_path) == plain  # no folder named: left alone
