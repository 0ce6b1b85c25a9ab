"""The pytest plugin, run on inner suites: its fixtures, its snapshot of a
failing test's screen, and its scale-out over pytest-xdist workers."""

import json
import os

import pytest

from screens import alive

PLUGIN = ("-p", "velnory.pytest_plugin", "-p", "no:cacheprovider")


def run(pytester, *args):
    return pytester.runpytest_subprocess(*PLUGIN, *args, timeout=240)


def test_fixtures_start_serve_and_stop_a_host(pytester):
    pytester.makepyfile(test_inner="""
        import json, os

        def test_first(terminal, velnory_demo_host):
            assert terminal.has_text("Sign On")
            assert terminal.type("changed", 6, 53)
            with open("host.json", "w") as f:
                json.dump({"port": velnory_demo_host.port, "pid": velnory_demo_host.process.pid,
                           "cursor": terminal.cursor}, f)

        def test_second_starts_afresh(terminal, velnory_demo_host):
            # Same host, reset: the earlier test's typing is gone.
            assert terminal.text(6, 53, 6, 59) != "changed"
            assert json.load(open("host.json"))["port"] == velnory_demo_host.port
    """)
    result = run(pytester, "-o", "velnory_demo_host_args=--delay 10")
    result.assert_outcomes(passed=2)
    host = json.loads((pytester.path / "host.json").read_text())
    assert not alive(host["pid"])  # stopped when the session ended
    assert host["cursor"] == [6, 60]


def test_a_failing_test_gets_its_screen(pytester):
    pytester.makepyfile(test_inner="""
        def test_passes(terminal):
            assert terminal.has_text("Sign On")

        def test_fails(terminal):
            terminal.reset("Shown in the report")
            assert terminal.find("Main Menu"), "not signed on"
    """)
    result = run(pytester, "--velnory-snapshots=shots")
    result.assert_outcomes(passed=1, failed=1)
    out = result.stdout.str()
    section = out[out.index("velnory screen (terminal)"):]
    assert "Shown in the report" in section and "Sign On" in section
    html = pytester.path / "shots" / "test_inner.py_test_fails.html"
    assert f"HTML snapshot: {html}" in section
    assert "Shown in the report" in html.read_text(encoding="utf-8")
    assert len(list((pytester.path / "shots").iterdir())) == 1  # only the failing test's


def test_no_demo_host_is_an_error_that_says_why(pytester, tmp_path):
    pytester.makepyfile(test_inner="""
        def test_needs_a_host(terminal):
            pass
    """)
    result = run(pytester, f"--velnory-demo-host={tmp_path / 'missing'}")
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines([f"*cannot start the demo host: {tmp_path / 'missing'} (given) is not an executable file*"])


def test_workers_each_drive_a_host_of_their_own(pytester):
    pytester.makepyfile(test_inner="""
        import json, os, uuid
        import pytest

        @pytest.mark.parametrize("customer, name", [
            ("100001", "Ada Lindqvist"), ("100002", "Bruno Okafor"), ("100003", "Chen Mei"),
            ("100004", "Dara N\\u00ed Bhriain"), ("100005", "Emil Hartmann"),
            ("100001", "Ada Lindqvist"), ("100003", "Chen Mei"), ("100005", "Emil Hartmann"),
        ])
        def test_lookup(terminal, velnory_demo_host, customer, name):
            assert terminal.type("demo", 6, 53) and terminal.type("demo", 7, 53)
            assert terminal.press("[enter]")
            terminal.wait_for("Main Menu")
            assert terminal.type("1", 21, 7) and terminal.press("[enter]")
            terminal.wait_for("Customer Lookup")
            assert terminal.type(customer, 5, 28) and terminal.press("[enter]")
            terminal.wait_for("Customer " + customer + " found.")
            assert terminal.text(7, 28, 7, 57).strip() == name
            with open(os.environ["PYTEST_XDIST_WORKER"] + "-" + uuid.uuid4().hex, "w") as f:
                json.dump([os.environ["PYTEST_XDIST_WORKER"], velnory_demo_host.port], f)
    """)
    result = run(pytester, "-n", "4", "-o", "velnory_demo_host_args=--delay 20")
    result.assert_outcomes(passed=8)
    ports = {}
    for record in pytester.path.glob("gw*-*"):
        worker, port = json.loads(record.read_text())
        ports.setdefault(worker, set()).add(port)
    assert len(ports) > 1, "the tests ran on one worker only"
    assert all(len(p) == 1 for p in ports.values()), ports  # one host per worker
    assert len({next(iter(p)) for p in ports.values()}) == len(ports)  # never shared
