"""Expectations on a terminal that wait, in the manner of browser tests:

    from velnory import expect

    expect(terminal).to_have_text("Main Menu")
    expect(terminal).to_have_text(re.compile(r"Customer \\d+ found"), area=(24, 1, 24, 80))
    expect.soft(terminal).to_have_cursor(5, 28)
    expect(terminal).to_match_screen("lookup", mask=[(2, 60, 2, 80)])
    expect(terminal).to_be_on("Customer Lookup")          # by its screen model
    expect(terminal.field("Name")).to_have_text("Chen Mei")

Each one retries through the library's waits until the terminal's timeout
(Terminal(timeout=...), 5 s) or its own `timeout`, then raises
AssertionError saying what was expected where, with the last screen seen
and the area marked. `expect.soft(...)` records the failure instead and
lets the test go on; the pytest plugin fails the test at its end with every
soft failure listed (elsewhere, take_soft_failures() hands them over).

Golden screens: to_match_screen(NAME) compares the screen, masked areas
blanked, with __screens__/NAME.txt beside the test file; with
update_screens set (the plugin's --velnory-update-screens) it writes that
file instead.
"""

from __future__ import annotations

import inspect
import re
import threading
from collections.abc import Sequence
from pathlib import Path
from typing import Optional, Union

from ._files import write_private
from .errors import Error, NoReply, Timeout
from .terminal import Area, Field, Terminal, Text, _describe

SCREENS_DIR = "__screens__"
_NAME = re.compile(r"[A-Za-z0-9_][A-Za-z0-9._-]*")

# Set by the pytest plugin for the running test: where golden screens go,
# and whether they are written instead of compared.
update_screens = False
screens_base: Optional[Path] = None

_soft_lock = threading.Lock()
_soft_failures: list[str] = []


def take_soft_failures() -> list[str]:
    """The soft failures recorded since the last call, and forgets them."""
    with _soft_lock:
        taken = list(_soft_failures)
        _soft_failures.clear()
    return taken


class Expectation:
    """What expect(terminal) gives: the to_* methods below."""

    def __init__(self, terminal: Terminal, soft: bool = False, timeout: Optional[float] = None) -> None:
        self.terminal = terminal
        self.soft = soft
        self.timeout = timeout

    def _timeout(self, timeout: Optional[float]) -> float:
        if timeout is not None:
            return timeout
        return self.terminal.timeout if self.timeout is None else self.timeout

    # ---- the expectations ---------------------------------------------

    def to_have_text(self, text: Text, area: Optional[Area] = None, timeout: Optional[float] = None) -> None:
        """`text` (a str, or a compiled pattern) comes on the screen, or into `area`."""
        __tracebackhide__ = True
        self._wait_text(text, area, timeout, gone=False)

    def not_to_have_text(self, text: Text, area: Optional[Area] = None,
                         timeout: Optional[float] = None) -> None:
        """`text` is not (or no longer) on the screen, or in `area`."""
        __tracebackhide__ = True
        self._wait_text(text, area, timeout, gone=True)

    def to_have_cursor(self, row: int, col: int, timeout: Optional[float] = None) -> None:
        """The cursor comes to row, col (the host asked where it is on each look)."""
        __tracebackhide__ = True
        t, seconds = self.terminal, self._timeout(timeout)
        try:
            try:
                t.wait_for_cursor(row, col, seconds)
                return
            except NoReply:
                raise
            except Timeout:
                seen = t.cursor
        except Error as e:
            return self._failed(f"expected the cursor at ({row}, {col}): {e}", None)
        if seen != (row, col):
            self._failed(f"expected the cursor at ({row}, {col}) within {seconds:g} s{self._on()}, "
                         f"it is at {seen}", (row, col, row, col))

    def to_accept_input(self, timeout: Optional[float] = None) -> None:
        """The terminal comes to take input."""
        __tracebackhide__ = True
        seconds = self._timeout(timeout)
        try:
            self.terminal.wait_input(seconds)
        except Error as e:
            self._failed(f"expected the terminal to accept input within {seconds:g} s{self._on()}: {e}", None)

    def to_match_screen(self, name: str, mask: Sequence[Area] = (), timeout: Optional[float] = None) -> None:
        """The screen, with the `mask` areas blanked, comes to equal the
        golden screen __screens__/NAME.txt beside the test file (written
        instead, when update_screens is set)."""
        __tracebackhide__ = True
        if not isinstance(name, str) or not _NAME.fullmatch(name):
            raise ValueError(f"a golden screen's name is letters, digits, '.', '_' and '-', not {name!r}")
        path = _screens_dir() / f"{name}.txt"
        t = self.terminal
        if update_screens:
            path.parent.mkdir(parents=True, exist_ok=True)
            write_private(path, _golden(_masked(t.screen(), mask)))
            return
        if not path.exists():
            return self._failed(f"no golden screen {path}; run pytest with --velnory-update-screens "
                                f"to write it from the screen now", None)
        expected = _golden(_rows_of(path.read_text(encoding="utf-8")))
        seconds = self._timeout(timeout)
        try:
            t.wait_until(lambda screen: _golden(_masked(screen.split("\n"), mask)) == expected, seconds)
            return
        except Timeout:
            pass
        except Error as e:
            return self._failed(f"expected the screen {path}{self._on()}: {e}", None)
        actual = _golden(_masked(t.screen(), mask)).split("\n")
        want = expected.split("\n")
        rows = [n for n in range(max(len(actual), len(want)))
                if (actual[n] if n < len(actual) else None) != (want[n] if n < len(want) else None)]
        diff = "\n".join(f"  row {n + 1:2}  expected |{want[n] if n < len(want) else ''}|\n"
                         f"          actual   |{actual[n] if n < len(actual) else ''}|" for n in rows[:12])
        more = f"\n  ... and {len(rows) - 12} more rows" if len(rows) > 12 else ""
        self._failed(f"the screen did not match {path} within {seconds:g} s{self._on()} "
                     f"(rows {', '.join(str(n + 1) for n in rows[:12])}{' ...' if len(rows) > 12 else ''} differ; "
                     f"masked: {list(mask) or 'nothing'}):\n{diff}{more}", None, screen=False)

    def to_be_on(self, screen: str, timeout: Optional[float] = None) -> None:
        """The screen its model names `screen` comes to show (terminal.screens)."""
        __tracebackhide__ = True
        seconds = self._timeout(timeout)
        try:
            self.terminal.wait_for_screen(screen, seconds)
        except Error as e:
            self._failed(f"expected to be on {screen!r} within {seconds:g} s{self._on()}\n  ({e})", None)

    # ---- failing -----------------------------------------------------------

    def _wait_text(self, text: Text, area: Optional[Area], timeout: Optional[float], gone: bool) -> None:
        __tracebackhide__ = True
        seconds = self._timeout(timeout)
        try:
            self.terminal.wait_for(text, seconds, area, gone)
            return
        except Timeout as e:
            reason = e
        except Error as e:
            reason = e
        where = f"in rows {area[0]}-{area[2]}, columns {area[1]}-{area[3]}" if area else "on the screen"
        verb = "not to have" if gone else "to have"
        self._failed(f"expected {verb} {_describe(text)} {where} within {seconds:g} s{self._on()}\n"
                     f"  ({reason})", area)

    def _on(self) -> str:
        peer = self.terminal.peer
        return f" on {peer}" if peer else ""

    def _failed(self, message: str, area: Optional[Area], screen: bool = True) -> None:
        __tracebackhide__ = True
        if screen:
            message += "\n" + _last_screen(self.terminal, area)
        if self.soft:
            with _soft_lock:
                _soft_failures.append(message)
            return
        raise AssertionError(message)


def _now() -> float:
    import time
    return time.monotonic()


def _last_screen(t: Terminal, area: Optional[Area]) -> str:
    """The screen now as the core's text snapshot draws it in every front
    end (rows numbered, the cursor marked), under a line naming `area`."""
    try:
        drawn = t.snapshot("text")
    except Error as e:
        return f"(no screen: {e})"
    where = "" if area is None else f" (the area: rows {area[0]}-{area[2]}, columns {area[1]}-{area[3]})"
    return f"the last screen seen{where}:\n{drawn}"


def _masked(rows: list[str], mask: Sequence[Area]) -> list[str]:
    rows = list(rows)
    for r1, c1, r2, c2 in mask:
        for r in range(max(r1, 1), min(r2, len(rows)) + 1):
            row = rows[r - 1]
            start, end = max(c1, 1) - 1, min(c2, len(row))
            if start < end:
                rows[r - 1] = row[:start] + " " * (end - start) + row[end:]
    return rows


# A golden screen's file, the same in every front end: its rows, each
# without the blanks (U+0020) at its end and ended by "\n", no header.
# Both the file and the screen are compared in this form.
def _golden(rows: list[str]) -> str:
    return "".join(row.rstrip(" ") + "\n" for row in rows)


def _rows_of(text: str) -> list[str]:
    rows = text.split("\n")
    return rows[:-1] if rows and rows[-1] == "" else rows


def _screens_dir() -> Path:
    if screens_base is not None:
        return screens_base / SCREENS_DIR
    # Outside the plugin: beside the file that called the expectation.
    here = Path(__file__).resolve().parent
    for frame in inspect.stack()[1:]:
        caller = Path(frame.filename).resolve()
        if caller.parent != here:
            return caller.parent / SCREENS_DIR
    return Path.cwd() / SCREENS_DIR


class FieldExpectation(Expectation):
    """What expect(terminal.field(NAME)) gives: the field looked for again
    (by its model) at each look, so a field whose label moves still counts."""

    def __init__(self, field: Field, soft: bool = False, timeout: Optional[float] = None) -> None:
        if field.terminal is None:
            raise ValueError("expect(field) takes a field from terminal.field(NAME)")
        super().__init__(field.terminal, soft, timeout)
        self.field = field

    def to_have_text(self, text: str, timeout: Optional[float] = None) -> None:  # type: ignore[override]
        """The field comes to hold `text` (trailing blanks dropped)."""
        __tracebackhide__ = True
        f, seconds = self.field, self._timeout(timeout)
        try:
            self.terminal.wait_for_field(f.name, text, seconds)
        except Error as e:
            area = (f.row, f.col, f.row, f.col + f.length - 1) if f.row > 0 else None
            self._failed(f"expected the field {f.name!r} to have {text!r} within {seconds:g} s{self._on()}\n"
                         f"  ({e})", area)


class _Expect:
    """expect(terminal), expect(field) and expect.soft(...)."""

    def __call__(self, terminal: Union[Terminal, Field], timeout: Optional[float] = None) -> Expectation:
        if isinstance(terminal, Field):
            return FieldExpectation(terminal, False, timeout)
        return Expectation(terminal, False, timeout)

    def soft(self, terminal: Union[Terminal, Field], timeout: Optional[float] = None) -> Expectation:
        """Expectations whose failures are recorded and the test goes on."""
        if isinstance(terminal, Field):
            return FieldExpectation(terminal, True, timeout)
        return Expectation(terminal, True, timeout)


expect = _Expect()
