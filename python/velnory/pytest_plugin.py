"""pytest fixtures for terminal tests against the demo host.

Enabled by installing the package (entry point pytest11) or with
``-p velnory.pytest_plugin``. Fixtures:

- ``velnory_demo_host``: a demo host of this session's own (under
  pytest-xdist: of each worker's own), on a free port, stopped at the end.
  Its options come from the ini setting ``velnory_demo_host_args`` (such as
  ``--delay 50``); the command from ``--velnory-demo-host`` or as
  velnory.demo_host finds it.
- ``terminal``: a Terminal on that host, reset to the sign-on screen with
  the host's default time-out, closed after the test.

When a test fails, the text snapshot of each Terminal it took as an argument
is attached to its report, and the HTML snapshot written to
``--velnory-snapshots`` (default ``velnory-snapshots`` in the directory
pytest was started in).
"""

from __future__ import annotations

import re
from pathlib import Path

import pytest

from .demo_host import DemoHost
from .terminal import Terminal

pytest_plugins = ("velnory.shard", "velnory.remote")  # shards; remote workers' files back

DEMO_HOST_TIMEOUT_MS = 2000  # the demo host's own default for setTimeOut
# Longer than the longest check the demo host makes (60 s), so that only a
# host that stopped answering fails a test on this bound.
REPLY_TIMEOUT_S = 70.0


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("velnory", "velnory terminal tests")
    group.addoption("--velnory-demo-host", metavar="COMMAND",
                    help="the demo host to start (default: VELNORY_DEMO_HOST, the build's, or PATH)")
    group.addoption("--velnory-snapshots", metavar="DIR", default="velnory-snapshots",
                    help="where a failing test's HTML screen snapshots go (default: %(default)s)")
    parser.addini("velnory_demo_host_args", type="args", default=[],
                  help="options for the demo host, such as --delay 50")


@pytest.fixture(scope="session")
def velnory_demo_host(request: pytest.FixtureRequest, tmp_path_factory: pytest.TempPathFactory):
    """A demo host of this session's (this worker's) own on a free port, stopped at the end."""
    config = request.config
    with DemoHost(tmp_path_factory.mktemp("velnory-demo-host"), config.getini("velnory_demo_host_args"),
                  command=config.getoption("velnory_demo_host")) as host:
        yield host


@pytest.fixture
def terminal(velnory_demo_host: DemoHost):
    """A Terminal on the session's demo host, back on its sign-on screen; closed after the test."""
    with velnory_demo_host.terminal(connect_timeout=10.0, reply_timeout=REPLY_TIMEOUT_S) as t:
        # The host outlives the test: undo what an earlier test left.
        t.set_host_timeout(DEMO_HOST_TIMEOUT_MS)
        t.reset()
        yield t


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item: pytest.Item, call: pytest.CallInfo):
    outcome = yield
    report = outcome.get_result()
    if report.when != "call" or not report.failed:
        return
    for name, value in getattr(item, "funcargs", {}).items():
        if isinstance(value, Terminal) and not value.closed:
            report.sections.append((f"velnory screen ({name})", _screen_record(item, name, value)))


def _screen_record(item: pytest.Item, name: str, t: Terminal) -> str:
    """The text snapshot and where the HTML one went; a failure to take
    either is reported in its place, never raised."""
    try:
        text = t.snapshot("text")
    except Exception as e:  # a report hook must never break the run
        return f"no snapshot: {e}"
    directory = Path(item.config.invocation_params.dir, item.config.getoption("velnory_snapshots"))
    stem = re.sub(r"[^A-Za-z0-9._-]+", "_", item.nodeid).strip("_")
    if name != "terminal":
        stem += "-" + name
    try:
        directory.mkdir(parents=True, exist_ok=True)
        html = t.save_snapshot(directory / (stem + ".html"))
    except Exception as e:
        return f"{text}\nno HTML snapshot: {e}"
    return f"{text}\nHTML snapshot: {html}"
