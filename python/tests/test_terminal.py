"""Every Terminal method on its normal path, against the session's demo host."""

import json
import os
import re
import subprocess
import xml.dom.minidom
from pathlib import Path

import pytest

import velnory
import velnory.terminal
from velnory import expect
from screens import open_lookup, press_sign_on, sign_on

SIGN_ON_ROWS = {1: "SIGNON", 6: "User  . . . . . . . . . .", 7: "Password  . . . . . . . ."}


def test_screen_rows_and_text_agree(terminal):
    rows = terminal.screen()
    assert len(rows) == 24 and all(len(row) == 80 for row in rows)
    for number, start in SIGN_ON_ROWS.items():
        assert rows[number - 1].lstrip().startswith(start)
    assert terminal.text(1, 1, 24, 80) == "\n".join(rows)
    assert terminal.text(6, 27, 6, 30) == "User"
    assert terminal.text(6, 27, 7, 30) == "User\nPass"


def test_read_screen_gives_rows_cursor_and_an_id_that_tells_a_change(terminal):
    first = terminal.read_screen()
    assert first.rows == terminal.screen() and first.cursor == terminal.cursor
    assert terminal.read_screen().id == first.id
    terminal.type("d", 6, 53)
    typed = terminal.read_screen()
    assert typed.rows[5][52] == "d" and typed.cursor == (6, 54)
    assert typed.id != first.id


def test_wait_for_answer_after_an_action_sees_the_answer(terminal):
    press_sign_on(terminal)
    assert terminal.wait_for_answer(timeout=10) >= 0.2  # the core's quiet time at the least
    assert any("Main Menu" in row for row in terminal.screen())
    with pytest.raises(ValueError):
        terminal.wait_for_answer(quiet=-1)


def test_the_constants_are_the_headers():
    header = (velnory.terminal.Path(__file__).resolve().parents[2] / "include" / "velnory.h").read_text()
    defined = dict(re.findall(r"#define (VEL_[A-Z_]+) (\d+)", header))
    assert velnory._native.DEFAULT_PORT == int(defined["VEL_DEFAULT_PORT"])
    assert velnory._native.MAX_TEXT_UNITS == int(defined["VEL_MAX_TEXT_UNITS"])
    assert velnory._native.DEFAULT_QUIET_MS == int(defined["VEL_DEFAULT_QUIET_MS"])
    assert velnory._native.FORMATS["ansi"] == 5


# One rule for patterns in every front end: a pattern matches within one
# row, and "." is one character. Python's wait and velterm's (C++ std::regex)
# agree on a pattern found in a row, on one that would match only across
# rows, and on characters beyond ASCII.
@pytest.mark.parametrize("pattern, found", [(r"User +\. \.", True), (r"SIGNON[\s\S]*User", False),
                                            (r"Troms., Chengdu", True), (r"Troms.., Chengdu", False)])
def test_a_pattern_matches_within_one_row_in_python_as_in_velterm(terminal, pattern, found):
    velterm = Path(os.environ.get("VELNORY_DEMO_HOST", "")).parent / "velterm"
    if not velterm.is_file():
        pytest.skip("no velterm beside the demo host in this build")
    terminal.reset("Tromsø, Chengdu")  # the sign-on screen, this on its message row
    if found:
        terminal.wait_for(re.compile(pattern), timeout=0)
    else:
        with pytest.raises(velnory.Timeout):
            terminal.wait_for(re.compile(pattern), timeout=0)
    terminal.disconnect()  # the host serves one client at a time
    run = subprocess.run([str(velterm), "--port", str(terminal.port), "wait", "--timeout", "0", "--regex", pattern],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == (0 if found else 3), run.stderr


def test_reset_shows_its_message(terminal):
    assert terminal.reset("Back to the start") is True
    assert terminal.text(24, 2, 24, 18) == "Back to the start"


def test_cursor_follows_typing(terminal):
    assert terminal.type("dem", 6, 53) is True
    assert terminal.cursor == (6, 56)
    assert terminal.at_cursor(6, 56) is True
    assert terminal.at_cursor(1, 1) is False
    assert terminal.type("o") is True  # at the cursor
    assert terminal.text(6, 53, 6, 56) == "demo"


def test_a_cursor_that_moves_without_the_screen_is_waited_for(terminal):
    terminal.type("demo", 6, 53)
    screen = terminal.screen()
    terminal.press("[tab]")  # to the password field: the screen stays as it was
    assert terminal.wait_for_cursor(7, 53, timeout=5) >= 0
    assert terminal.screen() == screen
    expect(terminal).to_have_cursor(7, 53, timeout=1)
    with pytest.raises(velnory.Timeout, match=r"did not come to 1, 1 .* \(it stood at 7, 53\)"):
        terminal.wait_for_cursor(1, 1, timeout=0.05)


def test_type_clear_blanks_the_field_first(terminal):
    assert terminal.type("abcdef", 6, 53)
    assert terminal.type("xy", 6, 53, clear=True)
    assert terminal.text(6, 53, 6, 62).rstrip() == "xy"


@pytest.mark.parametrize("call", [
    lambda t: t.has_text("Main Menu"),
    lambda t: t.has_text("Sign On", area=(2, 1, 24, 80)),
    lambda t: t.type("demo", 2, 2, check=False),
    lambda t: t.press("[no-such-key]", check=False),
    lambda t: t.set_host_timeout(-1, check=False),
], ids=["absent", "outside-area", "type-unchecked", "press-unchecked", "timeout-unchecked"])
def test_a_hosts_no_is_false(terminal, call):
    terminal.set_host_timeout(0)  # the host's checks answer at once
    assert call(terminal) is False


@pytest.mark.parametrize("call, named, row", [
    (lambda t: t.type("demo", 2, 2), "type('demo', 2, 2, clear=False)", 2),  # not an input field
    (lambda t: t.type("x" * 11, 6, 53), "type('xxxxxxxxxxx', 6, 53", 6),  # longer than the field
    (lambda t: t.type("hunter2", 2, 2, secret=True), "type(<secret of 7 characters>, 2, 2", 2),
    (lambda t: t.press("[no-such-key]"), "press('[no-such-key]')", 6),  # the cursor's row
    (lambda t: t.set_host_timeout(-1), "set_host_timeout(-1)", 0),
], ids=["outside-field", "too-long-for-field", "secret", "unknown-key", "bad-timeout"])
def test_an_action_the_host_refuses_raises(terminal, call, named, row):
    terminal.set_host_timeout(0)
    with pytest.raises(velnory.HostRefused) as caught:
        call(terminal)
    e = caught.value
    assert isinstance(e, velnory.VelnoryError) and e.status == "VEL_FALSE"
    assert named in str(e) and "hunter2" not in str(e)
    assert e.row == row
    if row:
        assert e.row_text == terminal.text(row, 1, row, 80).rstrip() and f"row {row}: " in str(e)


def test_has_text_by_the_host(terminal):
    assert terminal.has_text("Sign On") is True
    assert terminal.has_text("Sign On", area=(1, 1, 1, 80)) is True


@pytest.fixture
def slow(delayed_host):
    """Signing on to a host whose application takes 2 s to answer: long enough to see it working."""
    with delayed_host(2000).terminal() as t:
        press_sign_on(t)  # the application works on it from here
        yield t


def test_can_input_and_wait_input_around_an_answer(slow):
    assert slow.can_input() is False
    assert slow.wait_input(timeout=20) > 0.5
    assert slow.can_input() is True
    assert slow.has_text("Main Menu", area=(1, 1, 1, 80))


def test_wait_for_appearing_and_gone(slow):
    assert slow.wait_for("Sign On", timeout=20, gone=True) > 0.5
    assert slow.wait_for("Main Menu", timeout=0, area=(1, 1, 1, 80)) >= 0  # looks once: it is there


def test_find_none_one_and_many(terminal):
    rows = terminal.screen()
    dots = [(r, c + 1) for r, row in enumerate(rows, 1) for c, ch in enumerate(row) if ch == "."]
    assert len(dots) > 16  # more than the first buffer holds
    assert terminal.find("nowhere on it") == []
    assert terminal.find("User") == [(6, 27)]
    assert terminal.find(".") == dots


def test_find_after_a_delayed_answer(terminal):
    sign_on(terminal)
    open_lookup(terminal)
    assert terminal.type("100003", 5, 28)
    assert terminal.press("[enter]")
    terminal.wait_for("Customer 100003 found.", timeout=10)
    assert terminal.find("Chen Mei") == [(7, 28)]
    rows = terminal.screen()
    title = rows[0].index("Customer Lookup") + 1
    assert terminal.find("Customer") == [(1, title), (5, 2), (24, 2)]


def test_snapshot_formats(terminal):
    assert terminal.type("dem", 6, 53)
    state = json.loads(terminal.snapshot("json"))
    assert state["rows"] == terminal.screen()
    assert (state["cursor"]["row"], state["cursor"]["col"]) == (6, 56)
    assert state["shape"] == {"rows": 24, "cols": 80}
    assert terminal.snapshot("plain") == "".join(row + "\n" for row in terminal.screen())
    assert "Sign On" in terminal.snapshot("text")
    svg = xml.dom.minidom.parseString(terminal.snapshot("svg"))
    assert svg.documentElement.tagName == "svg"
    assert "Sign On" in terminal.snapshot("html")


@pytest.mark.parametrize("name, format", [
    ("screen.txt", "text"), ("screen.json", "json"), ("screen.html", "html"), ("screen.HTM", "html"),
    ("screen.svg", "svg"), ("screen.out", "plain"),
])
def test_save_snapshot_takes_its_format_from_the_suffix(terminal, tmp_path, name, format):
    given = "plain" if name.endswith(".out") else None
    path = terminal.save_snapshot(tmp_path / name, format=given)
    assert path.read_text(encoding="utf-8") == terminal.snapshot(format)


@pytest.mark.parametrize("call, message", [
    (lambda t, p: t.save_snapshot(p / "screen.png"), "no snapshot format"),
    (lambda t, p: t.snapshot("pdf"), "unknown snapshot format"),
])
def test_unknown_snapshot_formats(terminal, tmp_path, call, message):
    with pytest.raises(ValueError, match=message):
        call(terminal, tmp_path)


def test_screen_of_another_shape(velnory_demo_host):
    with velnory_demo_host.terminal(rows=3, cols=10, reply_timeout=70) as t:
        assert t.reset()
        assert t.screen() == [row[:10] for row in t.text(1, 1, 3, 10).split("\n")]
        assert t.find("SIGNON") == [(1, 2)]
        assert t.find("Sign On") == []  # beyond column 10


def test_a_trace_keeps_the_calls_but_not_a_secret(velnory_demo_host, tmp_path):
    trace = tmp_path / "t.jsonl"
    with velnory_demo_host.terminal(trace=trace) as t:
        assert t.trace_path == trace
        t.reset()
        t.type("visibleus", 6, 53, clear=True)
        t.type("hiddenpw", 7, 53, clear=True, secret=True)
        with pytest.raises(velnory.Timeout):
            t.wait_for("never on the screen", timeout=0.05)
    text = trace.read_text(encoding="utf-8")
    assert "visibleus" in text and "hiddenpw" not in text
    events = [json.loads(line) for line in text.splitlines()]
    assert len(events) > 4 and "wait_text" in text
    page = velnory.trace_to_html(trace)
    assert page == tmp_path / "t.html" and "never on the screen" in page.read_text(encoding="utf-8")
    with pytest.raises(velnory.Error, match="nowhere"):
        velnory.Terminal.trace_to_html(tmp_path / "nowhere.jsonl")


def test_the_waits_after_an_action(slow):
    before = slow.text(1, 1, 24, 80)  # the screen read whole: what a change is measured from
    assert "Sign On" in before
    assert slow.wait_for_change(timeout=20) > 0.5
    assert slow.wait_until_settled(quiet=0.2, timeout=20) >= 0.2
    assert slow.wait_for_any(["Invalid password", "Main Menu"], timeout=5) == 1
    assert slow.wait_for(re.compile(r"User: +de\w+"), timeout=5) >= 0
    assert slow.wait_for(re.compile("Sign On"), timeout=0, gone=True) >= 0
    with pytest.raises(velnory.Timeout, match="within 100 ms") as caught:
        slow.wait_for_any(["Nowhere", "Nor here"], timeout=0.1)
    assert "Nowhere" in str(caught.value) and not isinstance(caught.value, velnory.NoReply)
    with pytest.raises(ZeroDivisionError):  # a test's own failure ends the wait and is raised
        slow.wait_until(lambda screen: 1 / 0, timeout=5)
    assert slow.peer.endswith(f":{slow.port}")


def test_wait_until_gives_the_areas_rows_each_as_wide_as_the_area(terminal):
    # As Java's waitUntil gives them (TerminalDemoTest), joined by "\n".
    seen = []
    terminal.wait_until(lambda screen: seen.append(screen) or True, area=(1, 30, 2, 45), timeout=5)
    assert seen == [terminal.text(1, 30, 1, 45) + "\n" + terminal.text(2, 30, 2, 45)]
    assert "Sign On" in seen[0] and [len(row) for row in seen[0].split("\n")] == [16, 16]


def test_a_lone_surrogate_typed_comes_back_whole_from_a_json_snapshot(terminal):
    assert terminal.type("a\ud800b", 6, 53)
    row = json.loads(terminal.snapshot("json"))["rows"][5][52:55]
    # Compared as units: a failure's message with a lone surrogate would not cross to xdist's controller.
    assert row.encode("utf-16-le", "surrogatepass") == "a\ud800b".encode("utf-16-le", "surrogatepass")
