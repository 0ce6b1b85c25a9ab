"""The pytest plugin, run on inner suites: its fixtures, its snapshot of a
failing test's screen, and its scale-out over pytest-xdist workers."""

import json
import os

import pytest

from velnory.pytest_plugin import folder_name

import report_schema
from screens import alive
from velnory import report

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


def test_failures_in_the_test_and_in_a_fixture_record_each_terminal_once(pytester):
    pytester.makepyfile(test_inner="""
        import pytest

        @pytest.fixture
        def signed_on(terminal):
            terminal.reset("Shown in the report")
            assert terminal.find("Main Menu"), "the sign-on fixture failed"
            return terminal

        @pytest.fixture
        def same_terminal(terminal):
            return terminal  # a page object's usual fixture: the same Terminal

        def test_passes(terminal):
            assert terminal.has_text("Sign On")

        def test_fails(same_terminal):
            same_terminal.reset("Failed in the test")
            assert same_terminal.find("Main Menu"), "not signed on"

        def test_in_a_fixture(signed_on):
            pass
    """)
    artifacts = pytester.path / "artifacts"
    (artifacts / "test_inner.py__test_old").mkdir(parents=True)
    (artifacts / ".velnory-artifacts").touch()  # an earlier run's
    result = run(pytester, "--velnory-artifacts=artifacts")
    result.assert_outcomes(passed=1, failed=1, errors=1)
    out = result.stdout.str()
    assert out.count("velnory screen (terminal)") == 2 and "velnory screen (same_terminal)" not in out
    for test, shown in (("test_fails", "Failed in the test"), ("test_in_a_fixture", "Shown in the report")):
        folder = artifacts / folder_name(f"test_inner.py::{test}")
        assert sorted(p.name for p in folder.iterdir()) == \
            ["terminal.html", "terminal.trace.html", "terminal.trace.jsonl", "terminal.txt"]
        assert shown in (folder / "terminal.txt").read_text(encoding="utf-8")
        for path in ("terminal.txt", "terminal.html", "terminal.trace.jsonl", "terminal.trace.html"):
            assert str(folder / path) in out
    # Only the failing tests' folders; the earlier run's is gone.
    assert sorted(p.name for p in artifacts.iterdir()) == \
        sorted([".velnory-artifacts", folder_name("test_inner.py::test_fails"),
                folder_name("test_inner.py::test_in_a_fixture")])


@pytest.mark.parametrize("mode, kept", [
    ("off", []), ("on", ["terminal.trace.html", "terminal.trace.jsonl"]), ("retain-on-failure", []),
])
def test_trace_modes_for_a_passing_test(pytester, start_host, mode, kept):
    pytester.makepyfile(test_inner="def test_passes(terminal): terminal.type('demo', 6, 53)")
    run(pytester, f"--velnory-host=:{start_host().port}", f"--velnory-trace={mode}").assert_outcomes(passed=1)
    folder = pytester.path / "velnory-artifacts" / folder_name("test_inner.py::test_passes")
    assert (sorted(p.name for p in folder.iterdir()) if folder.exists() else []) == kept


def test_ids_that_clean_to_one_name_keep_a_folder_each(pytester, start_host):
    # "ada lind" and "ada/lind" both clean to "ada_lind": the passing one
    # deleted the failing one's trace.
    pytester.makepyfile(test_inner="""
        import pytest

        @pytest.mark.parametrize("name", ["ada lind", "ada/lind"])
        def test_user(terminal, name):
            terminal.reset(name)
            assert name == "ada/lind", "failed"
    """)
    result = run(pytester, f"--velnory-host=:{start_host().port}", "--velnory-trace=on")
    result.assert_outcomes(passed=1, failed=1)
    folders = [pytester.path / "velnory-artifacts" / folder_name(f"test_inner.py::test_user[{n}]")
               for n in ("ada lind", "ada/lind")]
    assert folders[0] != folders[1]
    for folder, name in zip(folders, ("ada lind", "ada/lind")):
        assert name in (folder / "terminal.trace.jsonl").read_text(encoding="utf-8")


def test_an_artifacts_folder_that_is_not_ours_is_never_emptied(pytester):
    (pytester.path / "mine").mkdir()
    (pytester.path / "mine" / "notes.txt").write_text("keep")
    pytester.makepyfile(test_inner="def test_x(): pass")
    result = run(pytester, "--velnory-artifacts=mine")
    assert result.ret != 0 and "not a velnory artifacts folder" in result.stderr.str()
    assert (pytester.path / "mine" / "notes.txt").read_text() == "keep"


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
    result = run(pytester, "-n", "4", "-o", "velnory_demo_host_args=--delay 20",
                 "--velnory-report=out/report.html", "--velnory-report-data=data")
    result.assert_outcomes(passed=8)
    ports = {}
    for record in pytester.path.glob("gw*-*"):
        worker, port = json.loads(record.read_text())
        ports.setdefault(worker, set()).add(port)
    assert len(ports) > 1, "the tests ran on one worker only"
    assert all(len(p) == 1 for p in ports.values()), ports  # one host per worker
    assert len({next(iter(p)) for p in ports.values()}) == len(ports)  # never shared
    # One report for the run, from the controller; one data file per worker.
    page = (pytester.path / "out" / "report.html").read_text(encoding="utf-8")
    assert page.count('class="test passed"') == 8 and "Emil Hartmann" in page
    datas = report.collect([pytester.path / "data"])
    for d in datas:
        report_schema.check(d)  # the format the JUnit extension writes too
    assert sorted(d["worker"] for d in datas) == sorted(ports)
    tests = [t for d in datas for t in d["tests"]]
    assert len(tests) == 8 and all(t["outcome"] == "passed" for t in tests)
    assert all([term["name"] for term in t["terminals"]] == ["terminal"] for t in tests)


def test_attach_to_a_running_host(pytester, start_host):
    host = start_host()
    pytester.makepyfile(test_inner=f"""
        def test_attached(terminal, velnory_host):
            assert (velnory_host.address, velnory_host.port) == ("127.0.0.1", {host.port})
            assert terminal.has_text("Sign On")
            terminal.type("kept", 6, 53)
    """)
    run(pytester, f"--velnory-host=127.0.0.1:{host.port}").assert_outcomes(passed=1)
    with host.terminal() as t:  # the host served the test and still runs
        assert t.text(6, 53, 6, 56) == "kept"
    # The same from the ini file; no demo host is started.
    pytester.makeini(f"[pytest]\nvelnory_host = 127.0.0.1:{host.port}\nvelnory_demo_host = /nowhere\n")
    run(pytester).assert_outcomes(passed=1)
    # Workers each take their own of several.
    other = start_host()
    pytester.makepyfile(test_inner="""
        import os, pytest

        @pytest.mark.parametrize("n", range(6))
        def test_attached(terminal, velnory_host, n):
            with open(f"{os.environ['PYTEST_XDIST_WORKER']}-{n}", "w") as f:
                f.write(str(velnory_host.port))
    """)
    run(pytester, "-n", "2", f"--velnory-host=:{host.port}, :{other.port}").assert_outcomes(passed=6)
    taken = {p.name.split("-")[0]: int(p.read_text()) for p in pytester.path.glob("gw*-*")}
    assert taken == {"gw0": host.port, "gw1": other.port}


def test_a_host_command_starts_a_host_per_worker(pytester):
    from velnory.demo_host import find_command
    pytester.makepyfile(test_inner="""
        import json, os, pytest

        @pytest.mark.parametrize("n", range(4))
        def test_each(terminal, velnory_host, n):
            assert terminal.has_text("Sign On")
            with open(f"{n}.json", "w") as f:
                json.dump([velnory_host.port, velnory_host.process.pid, os.environ.get("PYTEST_XDIST_WORKER")], f)
    """)
    command = f"{find_command()} --port {{port}} --delay 0"
    run(pytester, "-n", "2", f"--velnory-host-command={command}").assert_outcomes(passed=4)
    seen = [json.loads((pytester.path / f"{n}.json").read_text()) for n in range(4)]
    assert len({(port, worker) for port, _, worker in seen}) == len({worker for *_, worker in seen})
    assert not any(alive(pid) for _, pid, _ in seen)  # stopped at the end
    # A command without its port is a setup error that says so.
    result = run(pytester, "--velnory-host-command=true", "-k", "0")
    result.assert_outcomes(errors=1)
    result.stdout.fnmatch_lines(["*must say where the port goes with {port}*"])


def test_soft_expectations_fail_the_test_at_its_end_with_each_listed(pytester, start_host):
    pytester.makepyfile(test_inner="""
        from velnory import expect

        def test_soft(terminal):
            expect.soft(terminal).to_have_text("First missing", timeout=0.1)
            expect.soft(terminal).to_have_cursor(1, 1, timeout=0.1)
            expect.soft(terminal).to_have_text("Sign On")
            open("went-on", "w").close()

        def test_next_starts_clean(terminal):
            expect(terminal).to_have_text("Sign On")
    """)
    result = run(pytester, f"--velnory-host=:{start_host().port}")
    result.assert_outcomes(passed=1, failed=1)
    assert (pytester.path / "went-on").exists()
    result.stdout.fnmatch_lines(["*2 soft expectation(s) failed*", "*soft failure 1: expected to have 'First missing'*",
                                 "*soft failure 2: expected the cursor at (1, 1)*"])


def test_golden_screens_are_written_then_compared(pytester, start_host):
    # One host for the five runs, attached: none started and stopped each time.
    pytester.makeini(f"[pytest]\nvelnory_host = :{start_host().port}\n")
    pytester.makepyfile(test_inner="""
        from velnory import expect

        def test_screen(terminal):
            terminal.type("demo", 6, 53)
            expect(terminal).to_match_screen("signon", mask=[(24, 1, 24, 80)], timeout=0.2)
    """)
    golden = pytester.path / "__screens__" / "signon.txt"
    result = run(pytester)
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines(["*no golden screen*signon.txt*--velnory-update-screens*"])
    run(pytester, "--velnory-update-screens").assert_outcomes(passed=1)
    rows = golden.read_text(encoding="utf-8").split("\n")
    assert "Sign On" in rows[0] and rows[5].endswith("demo")
    run(pytester).assert_outcomes(passed=1)
    rows[5] = rows[5].replace("demo", "anna")
    golden.write_text("\n".join(rows), encoding="utf-8")
    result = run(pytester)
    result.assert_outcomes(failed=1)
    result.stdout.fnmatch_lines(["*did not match*signon.txt*rows 6 differ*", "*row  6  expected |*anna|",
                                 "*actual   |*demo|"])


def test_a_library_that_cannot_load_fails_only_the_tests_that_use_it(pytester, tmp_path):
    import shutil
    from velnory import _native
    shutil.copytree(_native.PACKAGE_DIR, tmp_path / "velnory",
                    ignore=shutil.ignore_patterns(_native.FILE_NAME, "__pycache__"))
    pytester.makepyfile(test_inner="""
        def test_unrelated():
            assert 1 + 1 == 2

        def test_uses_it(terminal):
            pass
    """)
    env = dict(os.environ, PYTHONPATH=str(tmp_path), VELNORY_LIBRARY="/nowhere/libvelnoryc.so")
    with pytest.MonkeyPatch.context() as mp:
        for key, value in env.items():
            mp.setenv(key, value)
        result = run(pytester)
    result.assert_outcomes(passed=1, errors=1)
    result.stdout.fnmatch_lines(["*velnory cannot load*/nowhere/libvelnoryc.so*"])


@pytest.mark.parametrize("tb", ["long", "short", "native"])
def test_a_secret_of_the_wrong_kind_is_in_no_traceback(pytester, start_host, monkeypatch, tb):
    # Bytes, and a text with a NUL: refused, and pytest's report (which
    # shows each frame's arguments) must not show what was typed.
    monkeypatch.setenv("INNER_SECRET", "Tr1ck-y")
    pytester.makepyfile(test_inner="""
        import os
        import pytest

        @pytest.mark.parametrize("kind", ["bytes", "nul"])
        def test_types(terminal, kind):
            secret = os.environ["INNER_SECRET"]
            terminal.type(secret.encode() if kind == "bytes" else secret + "\\0", secret=True)
    """)
    result = run(pytester, f"--velnory-host=:{start_host().port}", f"--tb={tb}")
    result.assert_outcomes(failed=2)
    out = result.stdout.str() + result.stderr.str()
    assert "must be a str" in out and "must not hold a NUL" in out
    assert "Tr1ck-y" not in out and "Tr1ck" not in out


def test_a_busy_host_fails_a_test_once_within_the_reply_timeout(pytester, start_host):
    # Another client holds the host: the fixture's reset gets no reply. With
    # the option that costs its bound once, not the library's 65 s, and the
    # failure's snapshot is not tried on it again.
    import time
    host = start_host()
    pytester.makepyfile(test_inner="def test_busy(terminal): pass")
    with host.terminal() as holder:
        assert holder.can_input() in (True, False)  # connected: the host serves this one client
        began = time.monotonic()
        result = run(pytester, f"--velnory-host=:{host.port}", "--velnory-reply-timeout=1",
                     "--velnory-report=report.html")
        elapsed = time.monotonic() - began
    result.assert_outcomes(errors=1)
    out = result.stdout.str()
    assert "no reply from" in out and "within 1000 ms" in out
    assert "no snapshot: the host did not answer within the reply time-out" in out
    assert elapsed < 40, elapsed


@pytest.mark.parametrize("value", ["0", "soon", "-2"])
def test_a_bad_reply_timeout_is_a_usage_error(pytester, value):
    pytester.makepyfile(test_inner="def test_x(): pass")
    result = run(pytester, f"--velnory-reply-timeout={value}")
    assert result.ret != 0 and "velnory_reply_timeout is seconds" in result.stderr.str()


@pytest.mark.parametrize("fail_on_flaky", [False, True])
def test_a_test_that_passes_on_a_rerun_is_flaky_with_every_attempts_trace(pytester, start_host, fail_on_flaky):
    pytest.importorskip("pytest_rerunfailures")
    pytester.makepyfile(test_inner="""
        import pathlib

        def test_wobbly(terminal):
            tries = pathlib.Path("tries")
            tries.write_text(tries.read_text() + "x" if tries.exists() else "x")
            terminal.reset("attempt " + str(len(tries.read_text())))
            assert len(tries.read_text()) > 1, "the first attempt fails"
    """)
    args = [f"--velnory-host=:{start_host().port}", "--reruns=2", "--velnory-report=report.html",
            "--velnory-report-data=data"] + (["--velnory-fail-on-flaky"] if fail_on_flaky else [])
    result = run(pytester, *args)
    assert "1 passed, 1 rerun" in result.stdout.str()
    assert result.ret == (1 if fail_on_flaky else 0)
    assert "velnory: 1 flaky test(s), passed only on a rerun" in result.stdout.str()
    [data] = [json.loads(p.read_text()) for p in (pytester.path / "data").glob("*.json")]
    [test] = data["tests"]
    assert test["outcome"] == "passed" and test["flaky"] is True
    assert [(a["outcome"], a["message"]) for a in test["attempts"]] == \
        [("failed", "AssertionError: the first attempt fails")]
    artifacts = test["terminals"][0]["artifacts"]
    folder = pytester.path / "velnory-artifacts"
    for kind, shown in (("trace of attempt 1", "attempt 1"), ("trace", "attempt 2")):
        assert shown in (folder / artifacts[kind]).read_text(encoding="utf-8"), kind
    page = (pytester.path / "report.html").read_text(encoding="utf-8")
    assert "flaky: <b>1</b>" in page and "the first attempt fails" in page


def test_workers_sharing_one_running_host_are_warned_of(pytester):
    pytest.importorskip("xdist")
    pytester.makepyfile(test_inner="def test_x(): pass")
    result = run(pytester, "-n", "2", "--velnory-host=:1")
    assert "2 workers (-n) share the one host of --velnory-host=:1" in result.stdout.str() + result.stderr.str()


@pytest.mark.parametrize("workers", [[], ["-n", "2"]])
def test_a_lone_surrogate_in_a_failure_is_reported_not_a_crash(pytester, workers):
    # A host's text may hold one; a worker sent the report as UTF-8 and died.
    if workers:
        pytest.importorskip("xdist")
    pytester.makepyfile(test_inner='def test_x():\n    assert False, "bad \\ud800 text"\n')
    result = run(pytester, *workers, "--velnory-report=report.html", "--velnory-report-data=data")
    result.assert_outcomes(failed=1)
    assert "INTERNALERROR" not in result.stdout.str()
    assert "bad \\ud800 text" in (pytester.path / "report.html").read_text(encoding="utf-8")
    [test] = [t for data in report.collect([pytester.path / "data"]) for t in data["tests"]]
    assert "bad \ud800 text" in test["message"] or "bad \\ud800 text" in test["message"]
