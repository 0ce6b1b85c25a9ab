"""Each failure as its exception, with the library's reason; and what is not one."""

import signal
import threading

import pytest

import velnory
from screens import sign_on


def test_no_host(free_port):
    with velnory.Terminal(free_port, connect_timeout=5) as t:
        with pytest.raises(velnory.NoConnection) as caught:
            t.can_input()
    e = caught.value
    assert isinstance(e, velnory.Error) and isinstance(e, ConnectionError)
    assert e.status == "VEL_NO_CONNECTION"
    assert f":{free_port}" in str(e) and str(e) == e.reason


def test_a_host_that_stops_mid_call(start_host):
    host = start_host()
    with host.terminal(connect_timeout=5, reply_timeout=30) as t:
        assert t.set_host_timeout(20000)
        # The host's check waits for a text that never comes; the host dies meanwhile.
        killer = threading.Timer(1.0, lambda: host.process.send_signal(signal.SIGKILL))
        killer.start()
        try:
            with pytest.raises(velnory.Broken) as caught:
                t.has_text("never on the screen")
        finally:
            killer.cancel()
        assert caught.value.status == "VEL_BROKEN"
        assert f":{host.port}" in str(caught.value)
        host.process.wait(10)
        # The next call connects afresh, and there is no host any more.
        with pytest.raises(velnory.NoConnection):
            t.can_input()


@pytest.mark.parametrize("call", [
    lambda t, text: t.type(text, 6, 53, check=False),
    lambda t, text: t.press(text, check=False),
    lambda t, text: t.has_text(text),
    lambda t, text: t.has_text(text, area=(1, 1, 24, 80)),
    lambda t, text: t.reset(text, check=False),
], ids=["type", "press", "has_text", "has_text-area", "reset"])
def test_texts_of_more_than_1023_units(terminal, call):
    terminal.set_host_timeout(0)
    assert isinstance(call(terminal, "x" * 1023), bool)  # served: the host answers
    for too_long in ("x" * 1024, "\U0001F600" * 512):  # 512 characters, 1024 units
        with pytest.raises(velnory.TextTooLong) as caught:
            call(terminal, too_long)
        assert caught.value.status == "VEL_TEXT_TOO_LONG" and "1023" in str(caught.value)
    assert terminal.can_input()  # nothing was sent: the connection is still in step


@pytest.mark.parametrize("wait, message", [
    (lambda t: t.wait_for("never on the screen", timeout=0.3), "never on the screen.* within 300 ms"),
    (lambda t: t.wait_for("Sign On", timeout=0.3, gone=True), "Sign On.* within 300 ms"),
    (lambda t: t.wait_for("Sign On", timeout=0.3, area=(2, 1, 24, 80)), "Sign On.* within 300 ms"),
], ids=["appear", "gone", "area"])
def test_a_wait_that_times_out(terminal, wait, message):
    with pytest.raises(velnory.Timeout, match=message) as caught:
        wait(terminal)
    assert isinstance(caught.value, TimeoutError) and caught.value.status == "VEL_TIMED_OUT"


def test_wait_input_times_out_while_the_application_works(start_host):
    with start_host("--delay", "3000").terminal(reply_timeout=70) as t:
        assert t.type("demo", 6, 53) and t.type("demo", 7, 53) and t.press("[enter]")
        with pytest.raises(velnory.Timeout, match="input"):
            t.wait_input(timeout=0.2)
        assert t.wait_input(timeout=20) > 0


@pytest.mark.parametrize("seconds, shown", [(0.5, "500 ms"), (0.0001, "1 ms")])
def test_a_reply_that_takes_longer_than_its_time_out(start_host, seconds, shown):
    # A bound below a millisecond stays a bound: it never becomes 0, no bound at all.
    with start_host().terminal(reply_timeout=seconds) as t:
        with pytest.raises(velnory.Timeout) as caught:
            t.set_host_timeout(3000) and t.has_text("never on the screen")
        assert shown in str(caught.value)
        assert isinstance(caught.value, velnory.NoReply) and isinstance(caught.value, velnory.Broken)
        assert caught.value.status == "VEL_NO_REPLY" and "another client" in str(caught.value)


@pytest.mark.parametrize("make, error, message", [
    (lambda: velnory.Terminal(rows=0), ValueError, ""),
    (lambda: velnory.Terminal(cols=1001), ValueError, ""),
    (lambda: velnory.Terminal(reply_timeout=-1), ValueError, "reply_timeout"),
    (lambda: velnory.Terminal(connect_timeout=3e6), ValueError, "connect_timeout"),
])
def test_bad_terminal_settings(make, error, message):
    with pytest.raises(error, match=message):
        make()


@pytest.mark.parametrize("call, error, message", [
    (lambda t: t.press("[enter]\0[tab]"), ValueError, "NUL"),
    (lambda t: t.type(b"demo", 6, 53), TypeError, "bytes"),
    (lambda t: t.wait_for("Sign On", timeout=-1), ValueError, "timeout"),
    (lambda t: t.wait_input(timeout=-0.5), ValueError, "timeout"),
    (lambda t: t.wait_for("Sign On", timeout=-0.0004), ValueError, "negative"),  # never rounded to 0, "look once"
    (lambda t: t.wait_until_settled(quiet=-0.0001), ValueError, "quiet"),
])
def test_bad_arguments_send_nothing(terminal, call, error, message):
    with pytest.raises(error, match=message):
        call(terminal)
    assert terminal.can_input()


def test_a_closed_terminal(velnory_demo_host):
    t = velnory_demo_host.terminal()
    t.close()
    t.close()  # twice is harmless
    assert t.closed and "closed" in repr(t)
    with pytest.raises(velnory.Error, match="closed"):
        t.can_input()


def test_signed_on_terminal_keeps_working_after_a_failure(terminal):
    with pytest.raises(velnory.Timeout):
        terminal.wait_for("never on the screen", timeout=0)
    sign_on(terminal)
