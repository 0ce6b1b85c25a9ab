"""The suite the scale-out tests spread over their machines: each test
types on the sign-on screen of its worker's own host and says where it ran."""

import os
import socket

import pytest


@pytest.mark.parametrize("n", range(30))
def test_types_on_its_machines_host(terminal, record_property, n):
    user = f"user{n}"
    assert terminal.type(user, 6, 53)
    assert terminal.text(6, 53, 6, 52 + len(user)) == user
    name = socket.gethostname()
    record_property("machine", name)
    record_property("address", socket.gethostbyname(name))
    record_property("host_port", terminal.port)
    record_property("worker_pid", os.getpid())


def test_fails_with_its_screen(terminal):
    terminal.reset("Seen on the controller")
    assert terminal.has_text("Main Menu"), "not signed on"
