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


@pytest.fixture
def free_port() -> int:
    """A port that nothing on this computer's own address listens on."""
    with socket.socket() as s:
        s.bind(("", 0))
        return s.getsockname()[1]
