"""One suite over several machines, played by network namespaces this test
makes: a bridge in the test's own namespace and, on it, machines m1 to m4
(10.77.0.1 to .4), each with its own host name that resolves to its own
address (machine.sh). m1 to m3 run execnet's socket server and the demo
hosts their workers start; m4 is the controller. Then the shard path: one
shard on each of m1 to m3, the report data merged.

Run as root in a network namespace of the test's own (scripts/lib.sh:
isolated); skipped elsewhere. Nothing is sent outside that namespace."""

from __future__ import annotations

import html
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time
import xml.etree.ElementTree as ET
from pathlib import Path
from urllib.parse import unquote

import pytest

from velnory import report

HERE = Path(__file__).resolve().parent
SUITE = HERE / "suite"
SUITE_TESTS = 31  # one of them fails, to show its screen
FAILING = "tests.test_spread::test_fails_with_its_screen"  # in JUnit XML
FAILING_ID = "tests/test_spread.py::test_fails_with_its_screen"
SERVERS = 3
PORT = 8888
LIFETIME_S = 80  # a machine outlives the test by no more than this
RUN_TIMEOUT_S = 60


def address(n: int) -> str:
    return f"10.77.0.{n}"


def _can_make_namespaces() -> str:
    if os.geteuid() != 0:
        return "making network namespaces needs root"
    for tool in ("unshare", "nsenter", "ip"):
        if not shutil.which(tool):
            return f"{tool} is missing"
    links = subprocess.run(["ip", "-o", "link"], capture_output=True, text=True).stdout.splitlines()
    if len(links) != 1 or ": lo:" not in links[0]:
        return "not in a network namespace of the test's own (run under scripts/lib.sh isolated)"
    return ""


class Network:
    """The bridge and the machines on it; every process the test starts in
    them is ended, and the bridge removed, on close()."""

    def __init__(self, count: int) -> None:
        self.holders: dict[int, subprocess.Popen] = {}
        self.processes: list[subprocess.Popen] = []
        try:
            self._make(count)
        except BaseException:
            self.close()
            raise

    def _make(self, count: int) -> None:
        subprocess.run(["ip", "link", "add", "vsbr0", "type", "bridge"], check=True)
        subprocess.run(["ip", "link", "set", "vsbr0", "up"], check=True)
        for n in range(1, count + 1):
            holder = subprocess.Popen(
                ["unshare", "-n", "-u", "-m", "--propagation", "private",
                 "bash", str(HERE / "machine.sh"), f"m{n}", address(n), str(LIFETIME_S)],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            self.holders[n] = holder
            self._wait_for_namespace(holder)
            subprocess.run(["ip", "link", "add", f"vsm{n}", "type", "veth", "peer", "name", "eth0",
                            "netns", str(holder.pid)], check=True)
            subprocess.run(["ip", "link", "set", f"vsm{n}", "master", "vsbr0", "up"], check=True)
        for n, holder in self.holders.items():
            line = holder.stdout.readline().strip()
            assert line == "ready", f"machine m{n} did not come up: {line}{holder.stdout.read()}"

    def _started_in_machines(self) -> list[int]:
        """The processes in the machines' network namespaces, holders and
        the test's own commands apart."""
        spaces = set()
        for holder in self.holders.values():
            try:
                spaces.add(os.readlink(f"/proc/{holder.pid}/ns/net"))
            except OSError:
                pass
        ours = {os.getpid(), *(p.pid for p in [*self.processes, *self.holders.values()])}
        found = []
        for entry in Path("/proc").iterdir():
            if entry.name.isdigit() and int(entry.name) not in ours:
                try:
                    if os.readlink(entry / "ns" / "net") in spaces:
                        found.append(int(entry.name))
                except OSError:
                    pass
        return found

    @staticmethod
    def _wait_for_namespace(holder: subprocess.Popen) -> None:
        """Until the holder runs in a network namespace other than ours."""
        ours = os.readlink("/proc/self/ns/net")
        for _ in range(200):
            try:
                if os.readlink(f"/proc/{holder.pid}/ns/net") != ours:
                    return
            except FileNotFoundError:
                break
            time.sleep(0.01)
        raise AssertionError("a machine's namespace was not made")

    def command(self, n: int, cwd: Path, *argv: str) -> list[str]:
        # Entering a mount namespace starts at its root: the folder is nsenter's to set.
        return ["nsenter", "-t", str(self.holders[n].pid), "-n", "-u", "-m", f"--wd={cwd}", "--", *argv]

    def start(self, n: int, *argv: str, cwd: Path, output: Path) -> subprocess.Popen:
        with open(output, "wb") as out:
            process = subprocess.Popen(self.command(n, cwd, *argv), stdin=subprocess.DEVNULL,
                                       stdout=out, stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def run(self, n: int, *argv: str, cwd: Path) -> subprocess.CompletedProcess:
        return subprocess.run(self.command(n, cwd, *argv), stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=RUN_TIMEOUT_S)

    def close(self) -> None:
        # What the test's commands started in the machines (the hosts the
        # workers start, should a worker not stop its own) ends with them.
        for pid in self._started_in_machines():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for process in [*self.processes, *self.holders.values()]:
            if process.poll() is None:
                process.terminate()
        for process in [*self.processes, *self.holders.values()]:
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        subprocess.run(["ip", "link", "del", "vsbr0"], check=False)


@pytest.fixture(scope="module")
def network():
    why = _can_make_namespaces()
    if why:
        pytest.skip(why)
    net = Network(SERVERS + 1)
    yield net
    net.close()


def copy_suite(root: Path) -> Path:
    """The suite's files on one machine: a plain copy, as a checkout would be."""
    suite = root / "suite"
    shutil.copytree(SUITE, suite, ignore=shutil.ignore_patterns("__pycache__"))
    return suite


def start_socket_server(net: Network, n: int, root: Path) -> None:
    out = root / "socketserver.out"
    process = net.start(n, sys.executable, "-u", "-m", "execnet.script.socketserver", f"{address(n)}:{PORT}",
                        cwd=root, output=out)
    deadline = time.monotonic() + 20
    while "Entering Accept loop" not in out.read_text(errors="replace"):
        assert process.poll() is None and time.monotonic() < deadline, \
            f"m{n}'s socket server did not start:\n{out.read_text(errors='replace')}"
        time.sleep(0.05)


def junit_tests(path: Path) -> dict[str, dict]:
    """Test id to its outcome and recorded properties, from a JUnit XML file."""
    tests = {}
    for case in ET.parse(path).iter("testcase"):
        test_id = f"{case.get('classname')}::{case.get('name')}"
        assert test_id not in tests, f"{test_id} reported twice"
        failed = [child.tag for child in case if child.tag in ("failure", "error", "skipped")]
        properties = {p.get("name"): p.get("value") for p in case.iter("property")}
        tests[test_id] = {"failed": failed, **properties}
    return tests


def test_remote_xdist_workers_each_with_the_host_of_their_machine(network, tmp_path):
    roots = {n: tmp_path / f"m{n}" for n in range(1, SERVERS + 2)}
    suites = {n: copy_suite(root) for n, root in roots.items()}
    for n in range(1, SERVERS + 1):
        start_socket_server(network, n, roots[n])
    junit = roots[4] / "junit.xml"
    tx = [f"--tx=socket={address(n)}:{PORT}//chdir={suites[n]}" for n in range(1, SERVERS + 1)]
    # Folders relative on the command line: each machine's own.
    # Reruns keep their count through a socket to the controller's localhost,
    # which a worker on another machine cannot reach: off for remote workers.
    result = network.run(4, sys.executable, "-m", "pytest", "-p", "velnory.pytest_plugin", "-p", "no:cacheprovider",
                         "-p", "no:rerunfailures",
                         "-d", *tx, f"--junitxml={junit}", "--velnory-artifacts=art", "--velnory-report-data=data",
                         "--velnory-report=report.html", "-q", cwd=suites[4])
    assert result.returncode == 1, result.stdout + result.stderr
    tests = junit_tests(junit)
    assert len(tests) == SUITE_TESTS
    assert [t for t, r in tests.items() if r["failed"]] == [FAILING]
    # The failing test's artifacts, written on its machine, are on the
    # controller, and nothing is left on the machines.
    from velnory.pytest_plugin import folder_name
    snapshot = suites[4] / "art" / folder_name("tests/test_spread.py::test_fails_with_its_screen") / "terminal.html"
    assert "Seen on the controller" in snapshot.read_text(encoding="utf-8")
    assert not [p for n in range(1, SERVERS + 1) for p in (suites[n] / "art", suites[n] / "data") if p.exists()]
    # So are the workers' report data, one file per worker, their links
    # leading to the controller's artifacts; the controller's report lists all.
    datas = report.collect([suites[4] / "data"])
    assert sorted(d["machine"] for d in datas) == ["m1", "m2", "m3"]
    merged = report.merged_tests(datas, suites[4])
    assert sorted(t["id"] for t in merged) == sorted(suite_ids())
    links = [link for t in merged for terminal in t["terminals"] for link in terminal["links"].values()]
    assert links and all((suites[4] / unquote(link)).is_file() for link in links)
    page = (suites[4] / "report.html").read_text(encoding="utf-8")
    assert all(f'class="id">{html.escape(test_id)}<' in page for test_id in suite_ids())
    # Each test names the machine its worker ran on, not the controller's (m4).
    assert not re.search(r" s on m4 ", page), page
    assert len(set(re.findall(r" s on (m[123]) ", page))) == 3, page
    machines: dict[str, set] = {}
    for test_id, record in tests.items():
        if test_id == FAILING:
            continue
        n = int(record["machine"][1:])
        assert record["address"] == address(n)  # its own address: the host it used is on it
        machines.setdefault(record["machine"], set()).add((record["host_port"], record["worker_pid"]))
    assert sorted(machines) == ["m1", "m2", "m3"]
    assert all(len(hosts) == 1 for hosts in machines.values()), machines  # one worker, one host each


def suite_ids() -> set[str]:
    ids = {f"tests/test_spread.py::test_types_on_its_machines_host[{n}]" for n in range(SUITE_TESTS - 1)}
    return ids | {FAILING_ID}


def test_shards_on_three_machines_merge_into_one_report(network, tmp_path):
    roots = {n: tmp_path / f"m{n}" for n in range(1, SERVERS + 1)}
    suites = {n: copy_suite(root) for n, root in roots.items()}
    runs = {n: network.start(n, sys.executable, "-m", "pytest", "-p", "velnory.pytest_plugin", "-p", "no:cacheprovider",
                             f"--velnory-shard={n - 1}/{SERVERS}", "--velnory-artifacts=out/artifacts",
                             "--velnory-report-data=out/data", "-q", cwd=suites[n], output=roots[n] / "pytest.out")
            for n in roots}
    for n, run in runs.items():
        assert run.wait(RUN_TIMEOUT_S) in (0, 1), (roots[n] / "pytest.out").read_text()
    # Each shard's out/ comes back, as CI artifacts do, and is merged.
    collected = tmp_path / "collected"
    for n in roots:
        shutil.copytree(suites[n] / "out", collected / f"shard-{n - 1}")
    add_java_data(collected)  # one report holds the JUnit side's too
    report = collected / "report.html"
    merge = subprocess.run([sys.executable, "-m", "velnory.report", "merge", *sorted(map(str, collected.glob("*/data"))),
                            str(collected / "java"),
                            "--output", str(report)], capture_output=True, text=True, timeout=RUN_TIMEOUT_S)
    assert merge.returncode == 0, merge.stdout + merge.stderr
    ran = {}
    for data in collected.glob("*/data/*.json"):
        content = json.loads(data.read_text(encoding="utf-8"))
        shard = int(data.parent.parent.name.split("-")[1])
        assert content["machine"] == f"m{shard + 1}"
        for test in content["tests"]:
            assert test["id"] not in ran, f"{test['id']} ran in shard {ran[test['id']]} and {shard}"
            ran[test["id"]] = shard
    assert set(ran) == suite_ids()
    assert sorted(set(ran.values())) == [0, 1, 2]
    shown = read_report_in_browser(report)
    assert sorted(t["id"] for t in shown) == sorted(suite_ids() | {JAVA_TEST})
    failures = [t for t in shown if t["outcome"] == "failed"]
    assert [t["id"] for t in shown[:2]] == [t["id"] for t in failures] == [JAVA_TEST, FAILING_ID]  # failures first
    assert "Seen on the controller" in failures[1]["screen"] and "Java sign-on" in failures[0]["screen"]
    assert all(t["links"] and not t["broken"] for t in failures), failures


JAVA_TEST = "demo.LookupTest#signsOn"


def add_java_data(collected: Path) -> None:
    """Report data as the JUnit extension writes it: no artifacts folder
    named, so its paths are taken in velnory-artifacts beside the report."""
    folder = collected / "velnory-artifacts" / "demo.LookupTest_signsOn"
    folder.mkdir(parents=True)
    (folder / "terminal.txt").write_text("Java sign-on\n", encoding="utf-8")
    data = {"format": "velnory-report-data", "version": 1, "machine": "m4", "worker": "main",
            "tests": [{"id": JAVA_TEST, "outcome": "failed", "duration": 0.5, "message": "no Main Menu",
                       "terminals": [{"name": "terminal", "screen": "Java sign-on",
                                      "artifacts": {"text": "demo.LookupTest_signsOn/terminal.txt"}}]}]}
    (collected / "java").mkdir()
    (collected / "java" / "velnory-java-m4-1.json").write_text(json.dumps(data), encoding="utf-8")


def read_report_in_browser(report: Path) -> list:
    """What Chromium shows of the report, test after test: its id, outcome,
    screens, links, and the links that lead to no file."""
    pytest.importorskip("selenium")
    browser = pytest.importorskip("browser")  # tests/browser: the project's one browser helper
    from selenium.webdriver.common.by import By
    with browser.chromium() as driver:
        browser.open_file(driver, report)
        shown = []
        for test in driver.find_elements(By.CSS_SELECTOR, ".test"):
            links = [a.get_attribute("href") for a in test.find_elements(By.CSS_SELECTOR, ".links a")]
            shown.append({
                "id": test.find_element(By.CSS_SELECTOR, ".id").text,
                "outcome": test.find_element(By.CSS_SELECTOR, ".outcome").text.lower(),
                "screen": "\n".join(p.get_attribute("textContent")
                                    for p in test.find_elements(By.CSS_SELECTOR, "pre.screen")),
                "links": links,
                "broken": [href for href in links
                           if not href.startswith("file://") or not Path(unquote(href[len("file://"):])).is_file()]})
        return shown
