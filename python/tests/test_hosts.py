"""Several terminals at once, each on its own demo host."""

import threading

import pytest

import velnory
from screens import look_up, open_lookup, sign_on


def test_two_terminals_on_two_hosts_at_once(start_host):
    alice = start_host("--user", "alice", "--password", "s3cret!", "--delay", "200")
    demo = start_host()
    assert alice.port != demo.port
    names = {}

    def drive(host, user, password, customer):
        with host.terminal(connect_timeout=5, reply_timeout=70) as t:
            sign_on(t, user, password)
            open_lookup(t)
            names[customer] = look_up(t, customer)

    threads = [threading.Thread(target=drive, args=(alice, "alice", "s3cret!", "100002")),
               threading.Thread(target=drive, args=(demo, "demo", "demo", "100005"))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert names == {"100002": "Bruno Okafor", "100005": "Emil Hartmann"}

    # Each host kept its own session: one signed on as alice, one as demo.
    with alice.terminal() as a, demo.terminal() as d:
        assert a.has_text("Customer 100002 found.") and d.has_text("Customer 100005 found.")
        assert a.press("[pf3]") and d.press("[pf3]")
        a.wait_for("User: alice")
        d.wait_for("User: demo")


def test_a_wrong_password_is_the_hosts_answer_not_an_error(start_host):
    with start_host("--delay", "0").terminal(reply_timeout=70) as t:
        assert t.type("demo", 6, 53) and t.type("nope", 7, 53) and t.press("[enter]")
        t.wait_for("User or password not valid.")
        assert t.find("Sign On") and not t.find("Main Menu")


# ---- hosts never outlive the run ---------------------------------------------

def _alive(pid: int) -> bool:
    """Whether the process table still has `pid` (a zombie counts as gone)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


def _await_gone(pids, seconds=20.0):
    import time
    end = time.monotonic() + seconds
    while any(_alive(p) for p in pids) and time.monotonic() < end:
        time.sleep(0.05)
    return [p for p in pids if _alive(p)]


def _await_file(path, seconds=20.0):
    import time
    end = time.monotonic() + seconds
    while not (path.exists() and path.read_text().strip()) and time.monotonic() < end:
        time.sleep(0.05)
    return int(path.read_text())


def test_a_launcher_that_ends_early_leaves_no_child(tmp_path):
    # The launcher starts the real host and ends: its child (PPID 1 now)
    # must go with the failed start.
    from velnory.hosts import CommandHost, HostError
    host = CommandHost(["sh", "-c", "sleep 300 & echo $! >child.pid; exit 3", "{port}"], tmp_path, start_timeout=20)
    with pytest.raises(HostError, match="ended with status 3"):
        host.start()
    assert _await_gone([int((tmp_path / "child.pid").read_text())]) == []


@pytest.mark.parametrize("signal_number", ["SIGTERM", "SIGKILL"])
def test_a_host_ends_with_the_process_that_started_it(tmp_path, signal_number):
    # The test process killed with its group (pytest on Ctrl-C, a CI job's
    # time-out): the host, in a session of its own, must go too.
    import os
    import signal
    import subprocess
    import sys
    starter = subprocess.Popen(
        [sys.executable, "-c", "import sys; from velnory.hosts import CommandHost;"
         "CommandHost(['sh', '-c', 'echo $$ >host.pid; exec sleep 300', '{port}'], sys.argv[1],"
         " start_timeout=300).start()", str(tmp_path)],
        start_new_session=True)
    try:
        host = _await_file(tmp_path / "host.pid")
        assert _alive(host)
        os.killpg(starter.pid, getattr(signal, signal_number))
        starter.wait(20)
        assert _await_gone([host]) == [], "the host outlived the process that started it"
    finally:
        if starter.poll() is None:
            starter.kill()
            starter.wait()
