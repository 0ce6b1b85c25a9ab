"""Expectations: they wait for a host that answers late, and one that never
does fails saying what was expected where, with the screen, in the test's
own frame."""

import re

import pytest

from velnory import expect
from screens import press_sign_on



@pytest.fixture
def signing_on(delayed_host):
    """A terminal whose host shows the main menu 0.7 s after Enter."""
    with delayed_host(700).terminal() as t:
        press_sign_on(t)
        yield t


@pytest.mark.parametrize("check", [
    lambda e: e.to_have_text("Main Menu"),
    lambda e: e.not_to_have_text("Sign On", area=(1, 1, 1, 80)),
    lambda e: e.to_accept_input(),
    lambda e: e.to_have_text(re.compile(r"Main\s+Menu")),
], ids=["text", "not-text", "input", "pattern"])
def test_expectations_wait_for_a_late_answer(signing_on, check):
    check(expect(signing_on))
    assert signing_on.has_text("Main Menu", area=(1, 1, 1, 80))


@pytest.mark.parametrize("check, said, marked", [
    (lambda e: e.to_have_text("Nowhere"), "expected to have 'Nowhere' on the screen within 0.2 s", None),
    (lambda e: e.to_have_text("Sign On", area=(2, 1, 3, 80)),
     "expected to have 'Sign On' in rows 2-3, columns 1-80 within 0.2 s", (2, 3)),
    (lambda e: e.not_to_have_text("Sign On"), "expected not to have 'Sign On' on the screen", None),
    (lambda e: e.to_have_cursor(1, 1), "expected the cursor at (1, 1) within 0.2 s", (1, 1)),
    (lambda e: e.to_have_text(re.compile("Main +Menu")), "expected to have /Main +Menu/", None),
], ids=["text", "area", "not-text", "cursor", "pattern"])
def test_an_expectation_never_met_says_what_where_and_shows_the_screen(terminal, check, said, marked):
    with pytest.raises(AssertionError) as caught:
        check(expect(terminal, timeout=0.2))
    message = str(caught.value)
    assert said in message
    # The screen as the core's text snapshot draws it, as Java shows it too.
    assert "the last screen seen" in message and terminal.snapshot("text") in message
    rows = [line for line in message.splitlines() if re.match(r" *\d+[|>]", line)]
    assert len(rows) == 24
    if marked is not None:
        assert f"the area: rows {marked[0]}-{marked[1]}" in message


def test_soft_failures_outside_pytest_are_handed_over(terminal):
    from velnory import expectations
    expect.soft(terminal, timeout=0).to_have_text("Nowhere")
    expect.soft(terminal, timeout=0).to_have_text("Sign On")
    taken = expectations.take_soft_failures()
    assert len(taken) == 1 and "'Nowhere'" in taken[0]
    assert expectations.take_soft_failures() == []


def test_a_golden_screen_is_its_rows_without_trailing_blanks_on_both_sides(terminal, tmp_path, monkeypatch):
    from velnory import expectations
    monkeypatch.setattr(expectations, "screens_base", tmp_path)
    monkeypatch.setattr(expectations, "update_screens", True)
    expect(terminal).to_match_screen("signon")
    monkeypatch.setattr(expectations, "update_screens", False)
    written = (tmp_path / "__screens__" / "signon.txt").read_text(encoding="utf-8").split("\n")[:-1]
    assert len(written) == 24 and not any(row.endswith(" ") for row in written)
    # Rows padded to the width, as Java wrote them before, are the same golden screen.
    (tmp_path / "__screens__" / "padded.txt").write_text("".join(row.ljust(80) + "\n" for row in written),
                                                         encoding="utf-8")
    expect(terminal, timeout=1).to_match_screen("padded")


@pytest.mark.parametrize("name", ["../up", "a/b", "", ".hidden", "-opt"])  # as Java's ExpectTest
def test_a_golden_screen_name_is_a_plain_file_name(terminal, name):
    with pytest.raises(ValueError, match="golden screen's name"):
        expect(terminal).to_match_screen(name)


def test_library_frames_are_hidden_from_the_traceback(pytester, velnory_demo_host):
    pytester.makepyfile(test_inner="""
        from velnory import expect

        def test_expectation(terminal):
            expect(terminal, timeout=0.1).to_have_text("Nowhere")

        def test_refused(terminal):
            terminal.type("demo", 2, 2)
    """)
    result = pytester.runpytest_subprocess("-p", "velnory.pytest_plugin", "-p", "no:cacheprovider",
                                           f"--velnory-host=:{velnory_demo_host.port}", timeout=120)
    result.assert_outcomes(failed=2)
    out = result.stdout.str()
    assert 'expect(terminal, timeout=0.1).to_have_text("Nowhere")' in out
    assert 'terminal.type("demo", 2, 2)' in out and "HostRefused: the host refused type('demo', 2, 2" in out
    for library in ("velnory/expectations.py", "velnory/terminal.py"):
        assert library not in out
