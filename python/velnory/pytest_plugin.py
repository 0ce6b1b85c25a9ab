"""pytest fixtures, artifacts and the run's report for terminal tests.

Enabled by installing the package (entry point pytest11) or with
``-p velnory.pytest_plugin``. Loading it never fails a run: a library that
cannot load is an error of the first test that uses a velnory fixture.
Every option and ini key is in docs/python.md; in short:

- ``terminal``: a Terminal on the session's host, reset, closed after the
  test. The host is ``--velnory-host ADDRESS:PORT`` (running already),
  else one started from ``--velnory-host-command "CMD ... {port}"``, else a
  demo host (``velnory_demo_host``); one per session, per xdist worker.
- A failing test (setup, call or teardown) gets each terminal's screen in
  its report, and under the artifacts folder (``--velnory-artifacts``) a
  folder of its own with NAME.txt, NAME.html and, as ``--velnory-trace``
  says, NAME.trace.jsonl and NAME.trace.html.
- ``--velnory-report FILE.html``: one report of the run, workers merged;
  ``--velnory-report-data DIR``: this process's report data for
  ``python3 -m velnory.report merge``.
"""

from __future__ import annotations

import hashlib
import re
import shutil
import socket
import time
from pathlib import Path
from typing import Optional

import pytest

from . import _native, expectations, report
from ._files import write_private
from .errors import Error
from .terminal import Terminal

pytest_plugins = ("velnory.shard", "velnory.remote")  # shards; remote workers' files back

DEMO_HOST_TIMEOUT_MS = 2000  # the demo host's own default for setTimeOut
TRACE_MODES = ("off", "on", "retain-on-failure")
MARKER = ".velnory-artifacts"  # says that a folder is ours to empty

_TERMINALS = pytest.StashKey[dict]()  # item: name -> Terminal the test used
_RECORDS = pytest.StashKey[dict]()  # item: name -> what was recorded of it
_FAILED = pytest.StashKey[bool]()  # item: some phase failed
_OWNED = pytest.StashKey[list]()  # item: the Terminals the plugin made for it
_RUN = pytest.StashKey["_Run"]()  # config: this process's part of the run


# ---- options --------------------------------------------------------------

def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("velnory", "velnory terminal tests")

    def option(name, ini_help, ini_type=None, default=None, **kwargs):
        dest = name.replace("-", "_")
        group.addoption(f"--{name}", dest=dest, default=None, **kwargs)
        parser.addini(dest, help=ini_help, type=ini_type, default=default)

    option("velnory-host", "running hosts ADDRESS:PORT[,...] the terminal fixture attaches to (starts none)",
           metavar="ADDRESS:PORT[,...]",
           help="attach the terminal fixture to this running host (under xdist: one per worker, gw0 the first); start none")
    option("velnory-host-command", "the host program to start per session, {port} standing for its port",
           metavar="COMMAND", help='start this host program per session (per worker): "CMD ... {port}"')
    option("velnory-demo-host", "the demo host command to start",
           metavar="COMMAND", help="the demo host to start (default: VELNORY_DEMO_HOST, the build's, or PATH)")
    option("velnory-artifacts", "where failing tests' screens and traces go", default="velnory-artifacts",
           metavar="DIR", help="where tests' screens and traces go, emptied at the start (default: velnory-artifacts)")
    option("velnory-trace", "off, on or retain-on-failure", default="retain-on-failure",
           choices=TRACE_MODES, help="keep each test's trace: off, on, retain-on-failure (default)")
    option("velnory-report", "the run's HTML report", metavar="FILE.html",
           help="write one HTML report of the run (every test, its screens and links)")
    option("velnory-report-data", "where this process writes its report data", metavar="DIR",
           help="write this process's report data to DIR (for python3 -m velnory.report merge)")
    option("velnory-reply-timeout", "seconds each reply of the host may take (default: the library's 65)",
           metavar="SECONDS", help="bound each reply of the host (default: the library's 65 s); a busy host "
           "then fails a test that long after, not the default's")
    option("velnory-screens", "the folder of screen models each terminal loads", metavar="DIR",
           help="load the screen models in DIR into each terminal (default: a screens folder beside the test file)")
    group.addoption("--velnory-fail-on-flaky", action="store_true", default=False,
                    help="fail the run when a test passed only on a rerun (pytest-rerunfailures' --reruns)")
    group.addoption("--velnory-update-screens", action="store_true", default=False,
                    help="write the golden screens of to_match_screen instead of comparing")
    parser.addini("velnory_demo_host_args", type="args", default=[],
                  help="options for the demo host, such as --delay 50")
    parser.addini("velnory_reset", type="bool", default=True,
                  help="reset the host's terminal before each test (default true)")


def _setting(config: pytest.Config, name: str) -> Optional[str]:
    value = config.getoption(name)
    return value if value is not None else (config.getini(name) or None)


# ---- the run ----------------------------------------------------------------

class _Run:
    """This process's settings and the records of the tests it saw."""

    def __init__(self, config: pytest.Config) -> None:
        base = Path(config.invocation_params.dir)
        self.artifacts = base / _setting(config, "velnory_artifacts")
        self.trace = _setting(config, "velnory_trace")
        if self.trace not in TRACE_MODES:
            raise pytest.UsageError(f"velnory_trace is one of {', '.join(TRACE_MODES)}, not {self.trace!r}")
        timeout = _setting(config, "velnory_reply_timeout")
        try:
            self.reply_timeout = float(timeout) if timeout is not None else None
            if self.reply_timeout is not None and not 0 < self.reply_timeout <= 86400:
                raise ValueError
        except ValueError:
            raise pytest.UsageError(f"velnory_reply_timeout is seconds, more than 0, not {timeout!r}") from None
        report_file = _setting(config, "velnory_report")
        data_dir = _setting(config, "velnory_report_data")
        self.report = base / report_file if report_file else None
        self.data_dir = base / data_dir if data_dir else None
        workerinput = getattr(config, "workerinput", None)
        self.worker = workerinput["workerid"] if workerinput else "main"
        self.controller = workerinput is None and config.getoption("dist", "no") != "no"
        self.machine = socket.gethostname()
        self.open: list = []  # the plugin's Terminals not closed yet
        self.phases: dict[str, list] = {}
        self.tests: list[dict] = []
        self.attempts: dict[str, list] = {}  # a rerun test's earlier attempts (pytest-rerunfailures)
        self.fail_on_flaky = config.getoption("velnory_fail_on_flaky")


def pytest_configure(config: pytest.Config) -> None:
    run = config.stash[_RUN] = _Run(config)
    expectations.update_screens = config.getoption("velnory_update_screens")
    workerinput = getattr(config, "workerinput", None)
    # The controller empties the folder; a worker on another machine its own.
    if workerinput is None or workerinput.get("velnory_machine", run.machine) != run.machine:
        _empty(run.artifacts)
    where = _setting(config, "velnory_host")
    workers = config.getoption("numprocesses", None) if workerinput is None else None
    if where and isinstance(workers, int) and workers > 1 and len([h for h in where.split(",") if h.strip()]) == 1:
        # A host serves one client at a time: the workers would take turns, each waiting for the other.
        config.issue_config_time_warning(pytest.PytestConfigWarning(
            f"velnory: {workers} workers (-n) share the one host of --velnory-host={where}: they run one at a "
            f"time, each waiting up to the reply time-out for another; name one host per worker "
            f"(--velnory-host=A:P1,A:P2,...)"), stacklevel=2)


@pytest.hookimpl(optionalhook=True)
def pytest_configure_node(node) -> None:
    """xdist, on the controller: tells each worker the controller's machine."""
    node.workerinput["velnory_machine"] = socket.gethostname()


def _empty(folder: Path) -> None:
    """Empties the artifacts folder of an earlier run; refuses a folder that
    holds other files and is not marked as ours."""
    if folder.exists():
        if not (folder / MARKER).exists() and any(folder.iterdir()):
            raise pytest.UsageError(f"{folder} is not empty and not a velnory artifacts folder "
                                    f"(no {MARKER}); name another with --velnory-artifacts")
        for child in folder.iterdir():
            if child.is_dir() and not child.is_symlink():
                shutil.rmtree(child)
            elif child.name != MARKER:
                child.unlink()
    folder.mkdir(parents=True, exist_ok=True)
    (folder / MARKER).touch()


def folder_name(nodeid: str) -> str:
    """The artifacts folder's name of the test `nodeid`: its id, unsafe
    characters replaced by "_" and then, since two ids can clean to one
    name ("ada lind", "ada/lind"), a short hash of the whole id; a long one
    cut, with a longer hash."""
    name = re.sub(r"[^A-Za-z0-9._-]", "_", nodeid)
    digest = hashlib.sha1(nodeid.encode("utf-8", "surrogatepass")).hexdigest()
    if len(name) > 150:
        return name[:130] + "-" + digest[:12]
    return name + "-" + digest[:8] if name != nodeid or not name.strip(".") else name


def artifacts_folder(config: pytest.Config, nodeid: str) -> Path:
    """The artifacts folder of the test `nodeid` (folder_name)."""
    return config.stash[_RUN].artifacts / folder_name(nodeid)


# ---- fixtures ---------------------------------------------------------------

@pytest.fixture(scope="session")
def velnory_demo_host(request: pytest.FixtureRequest, tmp_path_factory: pytest.TempPathFactory):
    """A demo host of this session's (this worker's) own on a free port, stopped at the end."""
    from .demo_host import DemoHost
    config = request.config
    with DemoHost(tmp_path_factory.mktemp("velnory-demo-host"), config.getini("velnory_demo_host_args"),
                  command=_setting(config, "velnory_demo_host")) as host:
        yield host
        _close_open(config)


@pytest.fixture(scope="session")
def velnory_host(request: pytest.FixtureRequest, tmp_path_factory: pytest.TempPathFactory):
    """The session's host: the running one of --velnory-host, else the one
    --velnory-host-command starts (per worker), else the demo host."""
    from .hosts import CommandHost, RunningHost
    _native.library()  # a library that cannot load fails here, with the loader's reason
    config = request.config
    where, command = _setting(config, "velnory_host"), _setting(config, "velnory_host_command")
    if where and command:
        raise pytest.UsageError("give --velnory-host or --velnory-host-command, not both")
    if where:
        # A host serves one client at a time: with several, each worker takes its own.
        hosts = [h.strip() for h in where.split(",") if h.strip()]
        worker = config.stash[_RUN].worker
        index = int(worker[2:]) if worker.startswith("gw") and worker[2:].isdigit() else 0
        if index >= len(hosts) and len(hosts) > 1:
            raise pytest.UsageError(f"worker {worker} has no host of its own in --velnory-host={where}")
        yield RunningHost(hosts[index % len(hosts)])
    elif command:
        with CommandHost(command, tmp_path_factory.mktemp("velnory-host")) as host:
            yield host
            _close_open(config)
    else:
        yield request.getfixturevalue("velnory_demo_host")


@pytest.fixture
def velnory_screens(request: pytest.FixtureRequest) -> Optional[Path]:
    """The folder of screen models the terminal fixture loads: --velnory-screens
    (or the ini key velnory_screens, relative to the ini file), else a
    "screens" folder beside the test file when there is one, else None."""
    config = request.config
    given = config.getoption("velnory_screens")
    if given:
        return Path(config.invocation_params.dir) / given
    given = config.getini("velnory_screens")
    if given:
        base = config.inipath.parent if config.inipath else config.rootpath
        return Path(base) / given
    beside = Path(request.node.path).parent / "screens"
    return beside if beside.is_dir() else None


@pytest.fixture
def terminal(request: pytest.FixtureRequest, velnory_host, velnory_screens):
    """A Terminal on the session's host, reset; traced as --velnory-trace
    says; recorded when the test fails; closed after the test."""
    from .demo_host import DemoHost
    item = request.node
    run = request.config.stash[_RUN]
    t = velnory_host.terminal() if run.reply_timeout is None else velnory_host.terminal(reply_timeout=run.reply_timeout)
    item.stash.setdefault(_TERMINALS, {})["terminal"] = t
    item.stash.setdefault(_OWNED, []).append(t)  # closed once the test's end is recorded
    run.open.append(t)
    if run.trace != "off":
        folder = artifacts_folder(request.config, item.nodeid)
        folder.mkdir(parents=True, exist_ok=True)
        t.set_trace(folder / _trace_name("terminal", getattr(item, "execution_count", 1)))
    # The host outlives the test: undo what an earlier test left.
    if isinstance(velnory_host, DemoHost):
        t.set_host_timeout(DEMO_HOST_TIMEOUT_MS)
    if velnory_screens is not None:
        t.screens.load(velnory_screens)
    if request.config.getini("velnory_reset"):
        t.reset()
    yield t
    if run.report is not None or run.data_dir is not None:
        # The last screen for the report, while the host surely runs (the
        # last test's teardown stops it).
        _record(item, "terminal", t, pin=False, formats=("screen",))


def _close_open(config: pytest.Config) -> None:
    """Closes the plugin's terminals before their host stops: a connected
    client would hold the host's stop back."""
    run = config.stash[_RUN]
    for t in run.open:
        t.close()
    run.open.clear()


# ---- recording --------------------------------------------------------------

def _terminals(item: pytest.Item) -> dict:
    """The terminals the test used by name: the fixture's, and any other
    Terminal among its arguments, each once."""
    found = dict(item.stash.get(_TERMINALS, {}))
    for name, value in getattr(item, "funcargs", {}).items():
        if isinstance(value, Terminal) and all(value is not t for t in found.values()):
            found[name] = value
    return found


_FORMATS = {"screen": "plain", "text": "text", "html": "html"}


def _record(item: pytest.Item, name: str, t: Terminal, pin: bool = False,
            formats: tuple = ("screen", "text", "html")) -> dict:
    """What is kept of terminal `t`: its screen and snapshots. The ones
    taken at a failure (`pin`) are kept for the test; others are taken
    again. A failure to take one is kept in its place, never raised."""
    records = item.stash.setdefault(_RECORDS, {})
    record = records.setdefault(name, {"pinned": False})
    if record["pinned"]:
        return record
    record["pinned"] = pin
    for key in formats:
        if t.closed:
            record.setdefault("problem", "no snapshot: the terminal was closed")
            break
        if t.no_reply:
            # A host that did not answer is busy: asking again would wait the whole time-out once more.
            record.setdefault("problem", "no snapshot: the host did not answer within the reply time-out")
            break
        try:
            record[key] = t.snapshot(_FORMATS[key])
        except Exception as e:  # a report must never break the run
            record["problem"] = f"no snapshot: {e}"
            break
    return record


def _write_artifacts(item: pytest.Item, name: str, record: dict) -> dict:
    """Writes NAME.txt and NAME.html of a failing test; their paths by kind."""
    folder = artifacts_folder(item.config, item.nodeid)
    paths = {}
    try:
        folder.mkdir(parents=True, exist_ok=True)
        for kind, suffix in (("text", ".txt"), ("html", ".html")):
            if record.get(kind) is not None:
                path = folder / f"{name}{suffix}"
                write_private(path, record[kind])
                paths[kind] = path
    except OSError as e:
        record.setdefault("problem", f"artifacts not written: {e}")
    return paths


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_setup(item: pytest.Item) -> None:
    expectations.screens_base = Path(item.path).parent
    expectations.take_soft_failures()  # none carried over from an earlier test


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item: pytest.Item, call: pytest.CallInfo):
    outcome = yield
    rep = outcome.get_result()
    if rep.when == "call":
        soft = expectations.take_soft_failures()
        if soft:
            listed = "\n\n".join(f"soft failure {n}: {s}" for n, s in enumerate(soft, 1))
            if rep.passed:
                rep.outcome = "failed"
                rep.longrepr = f"{len(soft)} soft expectation(s) failed:\n\n{listed}"
            else:
                rep.sections.append(("velnory soft failures", listed))
    if rep.failed:
        item.stash[_FAILED] = True
        _report_failure(item, rep)
    if rep.when == "teardown":
        try:
            rep.velnory_terminals = _finish(item)
        finally:
            run = item.config.stash[_RUN]
            for t in item.stash.get(_OWNED, []):
                t.close()
                if t in run.open:
                    run.open.remove(t)
        rep.velnory_worker = item.config.stash[_RUN].worker
        rep.velnory_machine = item.config.stash[_RUN].machine  # a remote worker's own, for the controller's report


@pytest.hookimpl(hookwrapper=True)
def pytest_report_to_serializable(config: pytest.Config, report):
    # A worker's report goes to the controller as UTF-8, which a lone
    # surrogate (a host's text, a failure's message) cannot be: it crashed
    # the worker. Such a unit is sent as its escape, "\\ud800".
    outcome = yield
    data = outcome.get_result()
    if data is not None:
        outcome.force_result(_encodable(data))


def _encodable(value):
    if isinstance(value, str):
        try:
            value.encode("utf-8")
            return value
        except UnicodeEncodeError:
            return value.encode("utf-8", "backslashreplace").decode("utf-8")
    if isinstance(value, dict):
        return {_encodable(k): _encodable(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return type(value)(_encodable(v) for v in value)
    return value


def _report_failure(item: pytest.Item, rep: pytest.TestReport) -> None:
    """The screen and the artifact paths of each terminal, in the failure's report."""
    trace = item.config.stash[_RUN].trace
    for name, t in _terminals(item).items():
        record = _record(item, name, t, pin=True)
        paths = _write_artifacts(item, name, record)
        lines = [record["text"] or ""] if record.get("text") else []
        if record.get("problem"):
            lines.append(record["problem"])
        lines += [f"{kind} snapshot: {p}" for kind, p in (("text", paths.get("text")), ("HTML", paths.get("html"))) if p]
        if trace != "off" and getattr(t, "trace_path", None):
            lines.append(f"trace: {t.trace_path} (page: {t.trace_path.with_suffix('.html')})")
        rep.sections.append((f"velnory screen ({name})", "\n".join(lines)))


def _finish(item: pytest.Item) -> list:
    """At the test's end: the traces kept or removed, and one record per
    terminal for the report (artifact paths relative to the artifacts folder)."""
    run = item.config.stash[_RUN]
    failed = item.stash.get(_FAILED, False)
    folder = artifacts_folder(item.config, item.nodeid)
    records = item.stash.get(_RECORDS, {})
    out = []
    for name, t in _terminals(item).items():
        record = records.get(name, {})
        if "screen" not in record and (run.report is not None or run.data_dir is not None):
            record = _record(item, name, t, formats=("screen",))
        if t in item.stash.get(_OWNED, []):
            t.close()  # ends its trace
        artifacts = {}
        if failed:
            for kind, suffix in (("text", ".txt"), ("html", ".html")):
                if (folder / f"{name}{suffix}").exists():
                    artifacts[kind] = f"{folder.name}/{name}{suffix}"
        # A rerun test's earlier attempts: each kept its own trace.
        for n in range(1, getattr(item, "execution_count", 1)):
            earlier = folder / _trace_name(name, n)
            if earlier.exists():
                artifacts[f"trace of attempt {n}"] = f"{folder.name}/{earlier.name}"
                if earlier.with_suffix(".html").exists():
                    artifacts[f"trace page of attempt {n}"] = f"{folder.name}/{earlier.with_suffix('.html').name}"
        trace = getattr(t, "trace_path", None)
        if trace is not None and trace.exists():
            if failed or run.trace == "on":
                artifacts["trace"] = f"{folder.name}/{trace.name}"
                try:
                    page = Terminal.trace_to_html(trace, trace.with_suffix(".html"))
                    artifacts["trace_html"] = f"{folder.name}/{page.name}"
                except Error:
                    pass
            else:
                trace.unlink()
        out.append(report.record_terminal(name, record.get("screen") or "", artifacts))
    if folder.exists() and not any(folder.iterdir()):
        folder.rmdir()
    return out


# ---- the report ---------------------------------------------------------------

def _trace_name(terminal: str, attempt: int) -> str:
    """The trace file of a terminal in a test's attempt (a rerun's: its own)."""
    return f"{terminal}.trace.jsonl" if attempt <= 1 else f"{terminal}.attempt{attempt}.trace.jsonl"


def pytest_runtest_logreport(report: pytest.TestReport) -> None:
    # Called in every process; under xdist the controller gets the workers' reports too.
    run = _current_run
    if run is None:
        return
    phases = run.phases.setdefault(report.nodeid, [])
    phases.append(report)
    if report.outcome == "rerun":
        # An attempt that failed and runs again (its teardown is not reported).
        run.phases.pop(report.nodeid)
        attempt = _test_record(report.nodeid, phases)
        attempt["outcome"] = "failed" if report.when == "call" else "error"
        attempt["message"] = _message(report)
        attempt.pop("terminals")
        run.attempts.setdefault(report.nodeid, []).append(attempt)
    elif report.when == "teardown":
        record = _test_record(report.nodeid, run.phases.pop(report.nodeid))
        if getattr(report, "velnory_machine", run.machine) != run.machine:
            record["machine"] = report.velnory_machine  # the worker's machine ran it, not this one
            record["worker"] = getattr(report, "velnory_worker", "")
        attempts = run.attempts.pop(report.nodeid, [])
        if attempts:
            record["attempts"] = attempts
            record["flaky"] = record["outcome"] == "passed"
        run.tests.append(record)


def _message(shown: pytest.TestReport) -> Optional[str]:
    """The first line of a failure's or a skip's reason."""
    crash = getattr(getattr(shown, "longrepr", None), "reprcrash", None)
    text = crash.message if crash is not None else shown.longreprtext
    if isinstance(shown.longrepr, tuple):  # a skip: (file, line, reason)
        text = str(shown.longrepr[2])
    return next((line for line in str(text).splitlines() if line.strip()), None)


def _test_record(nodeid: str, phases: list) -> dict:
    failed = next((p for p in phases if p.failed), None)
    if failed is not None:
        outcome = "failed" if failed.when == "call" else "error"
    elif any(p.skipped for p in phases):
        outcome = "skipped"
    else:
        outcome = "passed"
    shown = failed or next((p for p in phases if p.skipped), None)
    message = _message(shown) if shown is not None else None
    terminals = getattr(phases[-1], "velnory_terminals", None) or []
    return report.record_test(nodeid, outcome, sum(p.duration for p in phases), message, terminals)


_current_run: Optional[_Run] = None


@pytest.hookimpl(tryfirst=True)
def pytest_sessionstart(session: pytest.Session) -> None:
    global _current_run
    _current_run = session.config.stash[_RUN]
    _current_run.started = time.time()


def pytest_sessionfinish(session: pytest.Session) -> None:
    global _current_run
    run, _current_run = session.config.stash[_RUN], None
    if run.fail_on_flaky and _flaky(run) and session.exitstatus == pytest.ExitCode.OK:
        session.exitstatus = pytest.ExitCode.TESTS_FAILED
    if run.data_dir is not None and not run.controller:
        data = report.new_data(run.worker, run.machine, _relative(run.artifacts, run.data_dir))
        data["tests"] = run.tests
        report.write_data(run.data_dir, data)
    if run.report is not None and run.worker == "main":
        data = report.new_data("main", run.machine)
        data["tests"] = run.tests
        report.write_report([data], run.report, run.artifacts)


def _flaky(run: _Run) -> list:
    return [t["id"] for t in run.tests if t.get("flaky")]


def pytest_terminal_summary(terminalreporter, config: pytest.Config) -> None:
    run = config.stash.get(_RUN, None)
    if run is not None and run.worker == "main" and _flaky(run):
        flaky = _flaky(run)
        terminalreporter.write_line(f"velnory: {len(flaky)} flaky test(s), passed only on a rerun"
                                    f"{' (the run fails: --velnory-fail-on-flaky)' if run.fail_on_flaky else ''}: "
                                    + ", ".join(flaky))
    if run is not None and run.report is not None and run.worker == "main":
        terminalreporter.write_line(f"velnory report: {run.report}")


def _relative(target: Path, start: Path) -> str:
    import os
    return os.path.relpath(target.resolve(), start.resolve())
