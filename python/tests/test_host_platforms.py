"""A host started by the launcher ends with everything it started, on POSIX
for real and on Windows with the platform faked (no Windows Python here):
there taskkill ends the host's tree and no POSIX-only call is made. A
Windows install holds no demo host, and says so."""

import os
import subprocess
import sys
import time
import types

import pytest

from velnory import demo_host, hosts


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def test_stop_ends_what_the_host_started(tmp_path, monkeypatch):
    monkeypatch.setattr(hosts.HostProcess, "_serves", lambda self, port: True)
    child = tmp_path / "child.pid"
    # The host starts a process of its own, which would outlive it.
    host = hosts.CommandHost([sys.executable, "-c",
                              "import subprocess, sys, time\n"
                              "p = subprocess.Popen(['sleep', '60'])\n"
                              f"open({str(child)!r}, 'w').write(str(p.pid))\n"
                              "time.sleep(60)\n", "{port}"], tmp_path)
    host.start()
    for _ in range(200):
        if child.exists() and child.read_text():
            break
        time.sleep(0.05)
    pid = int(child.read_text())
    assert _alive(pid)
    host.stop(timeout=5)
    for _ in range(100):
        if not _alive(pid):
            break
        time.sleep(0.05)
    assert not _alive(pid), "the host's own process outlived it"


class _FakeProcess:
    """A Windows host process: it ends when taskkill ends its tree."""

    def __init__(self, command, **options):
        self.command, self.options = command, options
        self.pid = 4242
        self.returncode = None
        self.killed = False

    def poll(self):
        return self.returncode

    def wait(self, timeout=None):
        if self.returncode is None:
            raise subprocess.TimeoutExpired(self.command, timeout)
        return self.returncode

    def kill(self):
        self.killed = True
        self.returncode = 1


@pytest.fixture
def windows(monkeypatch):
    """The launcher as it runs on Windows: what it starts and runs is recorded."""
    seen = types.SimpleNamespace(processes=[], runs=[], taskkill_works=True)

    def popen(command, **options):
        seen.processes.append(_FakeProcess(command, **options))
        return seen.processes[-1]

    def run(command, **options):
        if not seen.taskkill_works:
            raise FileNotFoundError(command[0])
        seen.runs.append(command)
        for p in seen.processes:
            if str(p.pid) in command:
                p.returncode = 1

    def posix_only(*args):
        raise AssertionError("a POSIX-only call on the Windows path")

    monkeypatch.setattr(hosts, "_WINDOWS", True)
    monkeypatch.setattr(hosts.subprocess, "Popen", popen)
    monkeypatch.setattr(hosts.subprocess, "run", run)
    monkeypatch.setattr(hosts.os, "killpg", posix_only)
    monkeypatch.setattr(hosts.HostProcess, "_serves", lambda self, port: True)
    return seen


def test_windows_starts_a_host_apart_and_ends_its_tree(windows, tmp_path):
    host = hosts.CommandHost("host.exe --port {port}", tmp_path).start()
    process = windows.processes[0]
    assert process.options["creationflags"] == 0x200  # CREATE_NEW_PROCESS_GROUP
    assert "start_new_session" not in process.options
    assert host.stop() == 1
    assert windows.runs == [["taskkill", "/T", "/F", "/PID", "4242"]]


def test_windows_without_taskkill_ends_the_host_at_least(windows, tmp_path):
    windows.taskkill_works = False
    host = hosts.CommandHost("host.exe --port {port}", tmp_path).start()
    host.stop()
    assert windows.processes[0].killed


def test_an_install_without_a_demo_host_says_so(monkeypatch, tmp_path):
    reason = "this Windows install has no demo host (the demo host runs on Linux)"
    monkeypatch.setitem(sys.modules, "velnory._locations",
                        types.SimpleNamespace(DEMO_HOST=None, NO_DEMO_HOST=reason))
    monkeypatch.delenv("VELNORY_DEMO_HOST", raising=False)
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(demo_host.DemoHostError) as e:
        demo_host.find_command()
    assert reason in str(e.value) and "--velnory-host" in str(e.value)
