import re
import socket

import pytest

from velnory.demo_host import DemoHost

pytest_plugins = ["pytester", "velnory.pytest_plugin"]


@pytest.fixture
def start_host(tmp_path):
    """start_host(*host options): a demo host of the test's own, stopped after it."""
    hosts = []

    def start(*args: str) -> DemoHost:
        host = DemoHost(tmp_path / f"host{len(hosts)}", args)
        hosts.append(host)
        return host.start()

    yield start
    for host in hosts:
        host.stop()


@pytest.fixture(scope="session")
def delayed_host(tmp_path_factory):
    """delayed_host(ms): this session's demo host whose application takes
    `ms` to answer, one per delay, stopped at the end."""
    hosts = {}

    def get(ms: int) -> DemoHost:
        if ms not in hosts:
            hosts[ms] = DemoHost(tmp_path_factory.mktemp(f"delay-{ms}"), ["--delay", str(ms)]).start()
        return hosts[ms]

    yield get
    for host in hosts.values():
        host.stop()


@pytest.fixture
def free_port() -> int:
    """A port that nothing on this computer's own address listens on."""
    with socket.socket() as s:
        s.bind(("", 0))
        return s.getsockname()[1]


# What -Xcheck:jni (JAVA_OPTS) makes a JVM print about faults of native code.
JNI_FAULTS = re.compile(r"WARNING in native method|JNI local refs: [0-9]+, exceeds capacity|FATAL ERROR in native method")


@pytest.fixture(scope="session", autouse=True)
def no_jni_faults_in_the_hosts(tmp_path_factory):
    """Every demo host this session started, inner runs' included, ran clean."""
    yield
    for out in tmp_path_factory.getbasetemp().rglob("host.out"):
        text = out.read_text(errors="replace")
        assert not JNI_FAULTS.search(text), f"{out}:\n{text}"
