"""Files the Python side writes (reports, data, snapshots) against names
another user planted in a shared folder: the same rules as the library's."""

import os
import stat
import time

import pytest

from velnory import _files, expectations, hosts, report

pytestmark = pytest.mark.skipif(os.name == "nt", reason="links and FIFOs as POSIX has them")


def _link(path, victim):
    os.symlink(victim, path)


def _dangling(path, victim):
    victim.unlink()
    os.symlink(victim, path)


def _fifo(path, victim):
    os.mkfifo(path)


def _hard_link(path, victim):
    os.link(victim, path)


class _Screen:
    def screen(self):
        return ["typed text"]


def _golden_screen(path, monkeypatch):
    monkeypatch.setattr(expectations, "screens_base", path.parent.parent)
    monkeypatch.setattr(expectations, "update_screens", True)
    expectations.Expectation(_Screen()).to_match_screen(path.stem)


def _host_output(path, monkeypatch):
    host = hosts.CommandHost(["true", "{port}"], path.parent)
    host.output = path
    host.start()


@pytest.mark.parametrize("plant, reason", [
    (_link, "symbolic links"), (_dangling, "symbolic links"), (_fifo, "not a regular file"),
    (_hard_link, "other links"),
])
@pytest.mark.parametrize("write", [
    lambda path, _: _files.write_private(path, "typed text"),
    lambda path, _: report.write_report([report.new_data()], path),
    _golden_screen,
    _host_output,
])
def test_a_planted_name_is_refused_and_what_it_leads_to_is_untouched(tmp_path, plant, reason, write, monkeypatch):
    victim, planted = tmp_path / "victim", tmp_path / "__screens__" / "planted.txt"
    victim.write_text("the victim's\n")
    planted.parent.mkdir()
    plant(planted, victim)
    began = time.monotonic()
    with pytest.raises(OSError, match=reason):
        write(planted, monkeypatch)
    assert time.monotonic() - began < 5  # a FIFO never stalls it
    if victim.exists():
        assert victim.read_text() == "the victim's\n"


def test_a_file_of_another_user_is_refused_uncut(tmp_path):
    if os.geteuid() != 0:
        pytest.skip("making a file of another user needs root")
    theirs = tmp_path / "theirs.html"
    theirs.write_text("theirs\n")
    os.chown(theirs, 65534, 65534)
    with pytest.raises(OSError, match="another user"):
        _files.write_private(theirs, "typed text")
    assert theirs.read_text() == "theirs\n"


def test_new_files_are_the_owners_alone_and_replaced_whole(tmp_path, monkeypatch):
    path = tmp_path / "page.html"
    _files.write_private(path, "first, longer")
    _files.write_private(path, b"second")
    assert path.read_bytes() == b"second"
    assert stat.S_IMODE(path.stat().st_mode) == 0o600
    data = report.write_data(tmp_path / "data", report.new_data())
    assert stat.S_IMODE(data.stat().st_mode) == 0o600
    screen = tmp_path / "__screens__" / "made.txt"
    _golden_screen(screen, monkeypatch)
    assert screen.read_text() == "typed text\n"
    assert stat.S_IMODE(screen.stat().st_mode) == 0o600
