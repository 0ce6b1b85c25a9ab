"""velnory.Terminal: one connection to one terminal session in a Java host."""

from __future__ import annotations

import ctypes
import json
import os
import re
import threading
import time
from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field as _dataclass_field
from pathlib import Path
from typing import Callable, Optional, Pattern, Union

from . import _native
from ._files import write_private
from ._native import encode_text
from .errors import (Broken, Error, FieldError, FileError, HostRefused, LabelAmbiguous, LabelNotFound, NoConnection,
                     NoMemory, NoReply, NoSuchField, ReadOnlyField, TextTooLong, Timeout)

Area = tuple[int, int, int, int]  # row1, col1, row2, col2, both corners included
Text = Union[str, Pattern[str]]  # a text, or a compiled pattern (re.compile)

_ERRORS = {
    _native.NO_CONNECTION: NoConnection,
    _native.BROKEN: Broken,
    _native.TIMED_OUT: Timeout,
    _native.TEXT_TOO_LONG: TextTooLong,
    _native.NO_REPLY: NoReply,
    _native.NO_MEMORY: NoMemory,
    _native.NO_SUCH_FIELD: NoSuchField,
    _native.LABEL_NOT_FOUND: LabelNotFound,
    _native.LABEL_AMBIGUOUS: LabelAmbiguous,
    _native.READ_ONLY: ReadOnlyField,
    _native.FILE_ERROR: FileError,
}

# What save_snapshot writes for each file suffix.
SUFFIX_FORMATS = {".txt": "text", ".json": "json", ".html": "html", ".htm": "html", ".svg": "svg"}

DEFAULT_TIMEOUT = 5.0  # seconds: waits and expectations, unless a Terminal says otherwise
DEFAULT_REPLY_MS = 65000  # VEL_DEFAULT_REPLY_MS of velnory.h: a new terminal's reply time-out
_INT_MAX = 2**31 - 1


def _ms(seconds: Optional[float], what: str) -> int:
    """Seconds as the library's milliseconds; None is 0, no bound."""
    if seconds is None:
        return 0
    if seconds < 0:
        raise ValueError(f"{what} must not be negative, not {seconds}")
    ms = round(seconds * 1000)
    if ms == 0 and seconds > 0:
        ms = 1  # not 0, which would mean no bound at all
    if ms > _INT_MAX:
        raise ValueError(f"{what} must be between 0 and {_INT_MAX / 1000:.0f} seconds, not {seconds}")
    return ms


@dataclass(frozen=True)
class ScreenRead:
    """A screen as Terminal.read_screen gives it."""
    rows: list[str]
    cursor: tuple[int, int]
    id: int  # the same for the same rows, cursor and shape


@dataclass(frozen=True)
class Field:
    """A field of a screen model as it stood on the screen when it was
    found: where it begins, its length and its text (trailing blanks
    dropped). expect(field).to_have_text(...) waits for its text."""

    name: str
    row: int
    col: int
    length: int
    text: str
    secret: bool = False
    read_only: bool = False
    terminal: Optional["Terminal"] = _dataclass_field(default=None, repr=False, compare=False)

    def __iter__(self):
        """row, col, length, text = terminal.field("User")"""
        return iter((self.row, self.col, self.length, self.text))

    @classmethod
    def _of(cls, found: "_native.Field", terminal: "Terminal") -> "Field":
        return cls(found.name.decode("utf-8", "replace"), found.row, found.col, found.length,
                   _native.decode_nul_terminated(found.text), bool(found.secret), bool(found.read_only), terminal)


class Screens:
    """The screen models of a terminal (docs/screens.md): load(path) reads a
    folder's *.json files or one file, add(model) one model (a dict or its
    JSON text); `current` is the name of the screen showing, or None."""

    def __init__(self, terminal: "Terminal") -> None:
        self._terminal = terminal

    def load(self, path: Union[str, os.PathLike]) -> None:
        """Loads the models in `path`; ValueError naming the file and its fault."""
        __tracebackhide__ = True
        t = self._terminal
        t._call(t._lib.vel_load_screens, os.fsencode(path))

    def add(self, model: Union[str, Mapping]) -> None:
        """Adds one model; one of the same name is replaced."""
        __tracebackhide__ = True
        text = model if isinstance(model, str) else json.dumps(model)
        t = self._terminal
        t._call(t._lib.vel_add_screen, text.encode("utf-8"))

    @property
    def current(self) -> Optional[str]:
        """The name of the screen showing (one read of the screen), or None
        when no model knows it."""
        __tracebackhide__ = True
        t = self._terminal
        name = ctypes.c_char_p()
        if t._call(t._lib.vel_screen_name, ctypes.byref(name)):
            return name.value.decode("utf-8", "replace")
        return None


def _describe(text: Text) -> str:
    return f"/{text.pattern}/" if isinstance(text, re.Pattern) else repr(text)


class Terminal:
    """A terminal session in a Java host, reached through its velnorys request
    processor at `address`:`port` (None: this computer's own address, the
    first IPv4 address of its host name).

    Nothing is connected until the first call; a call after a broken
    connection connects afresh. `connect_timeout` and `reply_timeout` bound
    the connect and each reply, in seconds (None: the library's defaults, a
    connect as long as the system takes and 65 s for a reply).
    `timeout` is the default of every wait and expectation (5 s). The
    screen is `rows` x `cols`: the finds, waits and snapshots read that much.
    `trace`: a file that every call on this terminal is written to (JSON
    lines, appended; see Terminal.trace_to_html).

    Use it as a context manager, or call close(). Yes/no answers of the host
    are True and False; an action the host refuses raises HostRefused (or
    answers False with check=False); failures raise velnory.Error and its
    subclasses. One call at a time runs on a terminal; several terminals may
    be open at once.
    """

    def __init__(self, port: int = _native.DEFAULT_PORT, address: Optional[str] = None, *,
                 connect_timeout: Optional[float] = None, reply_timeout: Optional[float] = None,
                 timeout: float = DEFAULT_TIMEOUT, rows: int = 24, cols: int = 80,
                 trace: Union[str, os.PathLike, None] = None) -> None:
        __tracebackhide__ = True
        self._lock = threading.Lock()
        self._no_reply = False
        self._handle: Optional[int] = None
        self.port = port
        self.address = address
        self.timeout = timeout
        _ms(timeout, "timeout")
        connect_ms = _ms(connect_timeout, "connect_timeout")
        reply_ms = _ms(reply_timeout, "reply_timeout")
        self._lib = lib = _native.library()
        handle = lib.vel_open(None if address is None else address.encode(), port)
        if not handle:
            raise NoMemory("vel_open could not make a terminal", "VEL_NO_MEMORY")
        self._handle = handle
        # Prepared once: the owned results' pointers and the length.
        self._units = ctypes.POINTER(_native.CHAR)()
        self._bytes = ctypes.c_void_p()
        self._length = ctypes.c_int()
        self._units_ref, self._bytes_ref = ctypes.byref(self._units), ctypes.byref(self._bytes)
        self._length_ref = ctypes.byref(self._length)
        self._screen = ctypes.POINTER(_native.Screen)()
        # text(), the call made most: a function object of its own without
        # argument conversions (each argument is an int or a byref already).
        self._read_text = lib["vel_read_area_text"]
        self._read_text.restype = ctypes.c_int
        self._text_area = _native.Area()
        self._text_area_ref = ctypes.byref(self._text_area)
        self._handle_arg = ctypes.c_void_p(handle)
        self.trace_path: Optional[Path] = None
        self.screens = Screens(self)
        try:
            if connect_timeout is not None or reply_timeout is not None:
                # One call sets both: the one not given keeps the library's default.
                if reply_timeout is None:
                    reply_ms = DEFAULT_REPLY_MS
                self._call(lib.vel_set_timeouts, connect_ms, reply_ms)
            self._call(lib.vel_set_screen, rows, cols)
            if trace is not None:
                self.set_trace(trace)
        except BaseException:
            self.close()
            raise
        self.rows, self.cols = rows, cols

    # ---- life ----------------------------------------------------------

    def close(self) -> None:
        """Closes the connection (and the trace) and frees the terminal; later calls raise velnory.Error."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle:
                self._lib.vel_close(handle)

    def disconnect(self) -> None:
        """Closes the connection only; the next call connects afresh."""
        self._call(self._lib.vel_disconnect)

    @property
    def closed(self) -> bool:
        return self._handle is None

    @property
    def no_reply(self) -> bool:
        """Whether a call got no reply within the reply time-out (NoReply):
        the host is busy, and a snapshot for the report is not tried again."""
        return self._no_reply

    @property
    def peer(self) -> str:
        """"ADDRESS:PORT" of the last connect tried ("" before the first)."""
        with self._lock:
            if self._handle is None:
                return ""
            return (self._lib.vel_peer(self._handle) or b"").decode("utf-8", "replace")

    def __enter__(self) -> "Terminal":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            self.close()

    def __repr__(self) -> str:
        state = " closed" if self.closed else ""
        return f"<velnory.Terminal {self.address or 'local'}:{self.port}{state}>"

    # ---- traces ------------------------------------------------------------

    def set_trace(self, path: Union[str, os.PathLike, None]) -> None:
        """From now on every call on this terminal is written to `path`
        (JSON lines, appended); None stops. Traces hold what was typed,
        except texts typed with secret=True."""
        __tracebackhide__ = True
        encoded = None if path is None else os.fsencode(path)
        self._call(self._lib.vel_set_trace, encoded)
        self.trace_path = None if path is None else Path(path)

    @staticmethod
    def trace_to_html(trace: Union[str, os.PathLike],
                      html: Union[str, os.PathLike, None] = None) -> Path:
        """Writes the viewer page of the trace file `trace` to `html`
        (default: beside it, suffix .html) and returns its path."""
        __tracebackhide__ = True
        lib = _native.library()
        html = Path(trace).with_suffix(".html") if html is None else Path(html)
        status = lib.vel_trace_to_html(os.fsencode(trace), os.fsencode(html))
        if status != _native.TRUE:
            name = lib.vel_status_name(status).decode()
            reason = (lib.vel_error(None) or b"").decode("utf-8", "replace")
            raise _ERRORS.get(status, Error)(reason or f"cannot write the trace page {html} of {trace}", name)
        return html

    # ---- the host's commands -------------------------------------------

    def text(self, row1: int, col1: int, row2: int, col2: int) -> str:
        """The host's text for the rectangle (for the demo host the rows
        joined with "\\n"), taken from one reply."""
        __tracebackhide__ = True
        read = self._read_text
        with self._lock:
            handle = self._handle
            if handle is not None:
                area = self._text_area
                area.row1, area.col1, area.row2, area.col2 = row1, col1, row2, col2
                status = read(self._handle_arg, self._text_area_ref, self._units_ref, self._length_ref)
                if status == 1:
                    return ctypes.string_at(self._units, 2 * self._length.value).decode(_native.UNITS, "replace")
                self._fail(status)
        self._fail(None)

    def screen(self) -> list[str]:
        """The rows of the screen, rows x cols, each as a str."""
        __tracebackhide__ = True
        return self.read_screen().rows

    def read_screen(self) -> "ScreenRead":
        """The screen as the core reads it, from one text and one cursor
        request: its rows (each padded to the columns), the cursor and an
        id that is the same for the same screen and cursor."""
        __tracebackhide__ = True
        with self._lock:
            handle = self._handle
            if handle is not None:
                status = self._lib.vel_read_screen(handle, ctypes.byref(self._screen))
                if status == 1:
                    read = self._screen.contents
                    rows = [ctypes.string_at(read.row[r], 2 * read.cols).decode(_native.UNITS, "replace")
                            for r in range(read.rows)]
                    return ScreenRead(rows, (read.cursor.row, read.cursor.col), read.id)
                self._fail(status)
        self._fail(None)

    @property
    def cursor(self) -> tuple[int, int]:
        """The cursor as (row, col); (-1, -1) when the host has none."""
        __tracebackhide__ = True
        row, col = ctypes.c_int(), ctypes.c_int()
        self._call(self._lib.vel_get_cursor, ctypes.byref(row), ctypes.byref(col))
        return row.value, col.value

    def at_cursor(self, row: int, col: int) -> bool:
        """Whether the cursor stands at row, col."""
        __tracebackhide__ = True
        return self._call(self._lib.vel_check_cursor, row, col, 0, 0)

    def can_input(self) -> bool:
        """Whether the terminal takes input now."""
        __tracebackhide__ = True
        return self._call(self._lib.vel_can_input)

    def type(self, text: str, row: int = 0, col: int = 0, clear: bool = False, *,
             secret: bool = False, check: bool = True) -> bool:
        """Types `text` into the field at row, col (0, 0: at the cursor),
        blanking the field first when `clear`. `secret`: the text is kept
        out of the trace (its length only) and out of error messages.
        HostRefused when the host says no, unless `check` is False (then False)."""
        __tracebackhide__ = True
        encoded = encode_text(text)
        lib = self._lib
        if secret:
            self._call(lib.vel_set_trace_mask, 1)
            try:
                done = self._call(lib.vel_input_text, row, col, 0, 0, encoded, int(clear))
            finally:
                self._call(lib.vel_set_trace_mask, 0)
        else:
            done = self._call(lib.vel_input_text, row, col, 0, 0, encoded, int(clear))
        if not done and check:
            shown = f"<secret of {len(text)} characters>" if secret else repr(text)
            self._refused(f"type({shown}, {row}, {col}, clear={clear})", row)
        return done

    def press(self, keys: str, *, check: bool = True) -> bool:
        """Presses the keys that `keys` names (characters and key names such
        as "[enter]"). HostRefused when the host says no, unless `check` is False."""
        __tracebackhide__ = True
        done = self._call(self._lib.vel_press_keys, encode_text(keys))
        if not done and check:
            self._refused(f"press({keys!r})", 0)
        return done

    def has_text(self, text: str, area: Optional[Area] = None) -> bool:
        """Whether `text` is on the screen, or in `area`, by the host's own
        check (which may wait up to the host's time-out)."""
        __tracebackhide__ = True
        if area is None:
            return self._call(self._lib.vel_check_text, encode_text(text))
        return self._call(self._lib.vel_check_area_text, _area(area), encode_text(text))

    def set_host_timeout(self, value: int, *, check: bool = True) -> bool:
        """Passes `value` to the host's setTimeOut (for the demo host: how
        long its checks and typing wait, in milliseconds). HostRefused when
        the host says no, unless `check` is False."""
        __tracebackhide__ = True
        done = self._call(self._lib.vel_set_host_timeout, value)
        if not done and check:
            self._refused(f"set_host_timeout({value!r})", None)
        return done

    def set_host_waits(self, host_timeout_ms: int) -> None:
        """Waits for a text to appear by the host's own check, for a host
        whose checkTextEx waits up to its time-out (`host_timeout_ms`, as
        set_host_timeout set it) and answers as soon as the text is there,
        as the demo host does: a change is seen the moment the host makes
        it. 0 turns it off (the default: the waits look at the screen)."""
        __tracebackhide__ = True
        self._call(self._lib.vel_set_host_waits, host_timeout_ms)

    def reset(self, message: str = "", value: int = 0, *, check: bool = True) -> bool:
        """Passes `message` and `value` to the host's resetTerm (the demo
        host goes back to its sign-on screen showing `message`). HostRefused
        when the host says no, unless `check` is False."""
        __tracebackhide__ = True
        done = self._call(self._lib.vel_reset_term, encode_text(message), value)
        if not done and check:
            self._refused(f"reset({message!r}, {value!r})", None)
        return done

    def _refused(self, call: str, row: Optional[int]) -> None:
        """Raises HostRefused for `call`, with the screen row concerned
        (0: the cursor's; None: none) when it can be read."""
        __tracebackhide__ = True
        row_text = ""
        try:
            if row == 0:
                row = self.cursor[0]
            if row is not None and 1 <= row <= self.rows:
                row_text = self.text(row, 1, row, self.cols).rstrip()
        except Error:
            row = None
        where = f" on {self.peer}" if self.peer else ""
        shown = f"; row {row}: {row_text!r}" if row is not None and row > 0 else ""
        raise HostRefused(f"the host refused {call}{where}{shown}", call, row or 0, row_text)

    # ---- finds and waits, on this side ---------------------------------

    def find(self, text: str) -> list[tuple[int, int]]:
        """Every (row, col) where `text` starts on one row of the screen, in reading order."""
        __tracebackhide__ = True
        encoded = encode_text(text)
        capacity = self.rows * self.cols  # room for a start in every cell: one request, never two
        places = (_native.Position * capacity)()
        count = ctypes.c_int()
        self._call(self._lib.vel_find_text, encoded, places, capacity, ctypes.byref(count))
        return [(p.row, p.col) for p in places[:min(count.value, capacity)]]

    def wait_for(self, text: Text, timeout: Optional[float] = None, area: Optional[Area] = None,
                 gone: bool = False) -> float:
        """Reads the screen (or `area`) until `text` is in it, or with `gone`
        until it is not; returns the seconds it took. `text` may be a
        compiled pattern (re.compile), which matches within one row, as in
        every front end (with `gone`: until no row matches).
        Raises velnory.Timeout when `timeout` seconds (default: the
        terminal's timeout) go by first; a timeout of 0 looks once."""
        __tracebackhide__ = True
        timeout_ms = _ms(self.timeout if timeout is None else timeout, "timeout")
        if isinstance(text, re.Pattern):
            # The one rule of every front end: a pattern matches within one row.
            return self.wait_until(lambda screen: any(text.search(row) for row in screen.split("\n")) != gone,
                                   timeout, area,
                                   what=f"{_describe(text)}" + (" to go" if gone else ""))
        return self._wait(self._lib.vel_wait_text, encode_text(text), _area(area), timeout_ms, int(gone))

    def wait_for_any(self, texts: Sequence[str], timeout: Optional[float] = None,
                     area: Optional[Area] = None) -> int:
        """Reads the screen (or `area`) until one of `texts` is in it;
        returns its index. velnory.Timeout when none comes in time."""
        __tracebackhide__ = True
        encoded = [encode_text(t) for t in texts]
        array = (ctypes.c_char_p * max(len(encoded), 1))(*encoded)
        which = ctypes.c_int(-1)
        self._call(self._lib.vel_wait_any, array, len(encoded), _area(area),
                   _ms(self.timeout if timeout is None else timeout, "timeout"), ctypes.byref(which))
        return which.value

    def wait_until_settled(self, quiet: float = 0.5, timeout: Optional[float] = None) -> float:
        """Waits until screen and cursor stay unchanged for `quiet` seconds;
        returns the seconds it took."""
        __tracebackhide__ = True
        return self._wait(self._lib.vel_wait_settled, _ms(quiet, "quiet"),
                          _ms(self.timeout if timeout is None else timeout, "timeout"))

    def wait_for_change(self, timeout: Optional[float] = None) -> float:
        """Waits until the screen differs from the last one this terminal
        read (the guard after an action); returns the seconds it took."""
        __tracebackhide__ = True
        return self._wait(self._lib.vel_wait_change, _ms(self.timeout if timeout is None else timeout, "timeout"))

    def wait_until(self, test: Callable[[str], bool], timeout: Optional[float] = None,
                   area: Optional[Area] = None, what: str = "") -> float:
        """Reads the screen (or `area`) until `test(screen)` is true, the
        screen given as its rows, each as wide as the area (padded with
        spaces), joined by "\\n" with none after the last: the rows Java's
        waitUntil gets as a list. Returns the seconds it took. An exception
        in `test` ends the wait and is raised."""
        __tracebackhide__ = True
        failure: list[BaseException] = []
        self.last_seen = ""

        def look(units, rows, cols, _context):
            try:
                flat = ctypes.string_at(units, 2 * rows * cols).decode(_native.UNITS, "replace")
                screen = "\n".join(flat[r * cols:(r + 1) * cols] for r in range(rows))
                self.last_seen = screen
                return 1 if test(screen) else 0
            except BaseException as e:  # never across the C frames
                failure.append(e)
                return 1

        callback = _native.SCREEN_TEST(look)
        started = time.monotonic()
        try:
            self._call(self._lib.vel_wait_until, callback, None, _area(area),
                       _ms(self.timeout if timeout is None else timeout, "timeout"))
        except Timeout as e:
            if what and not isinstance(e, NoReply):
                raise Timeout(f"{what}: {e}", e.status) from None
            raise
        if failure:
            raise failure[0]
        return time.monotonic() - started

    def wait_for_answer(self, quiet: Optional[float] = None, timeout: Optional[float] = None) -> float:
        """Waits until the host has answered an action: it takes input
        again, then screen and cursor stay unchanged for `quiet` seconds
        (the core's 0.2 unless given), both within `timeout`; returns the
        seconds it took, or raises velnory.Timeout naming what did not come."""
        __tracebackhide__ = True
        quiet_ms = _native.DEFAULT_QUIET_MS if quiet is None else _ms(quiet, "quiet")
        return self._wait(self._lib.vel_wait_answer, quiet_ms,
                          _ms(self.timeout if timeout is None else timeout, "timeout"))

    def wait_input(self, timeout: Optional[float] = None) -> float:
        """Waits until the terminal takes input; returns the seconds it took,
        or raises velnory.Timeout."""
        __tracebackhide__ = True
        return self._wait(self._lib.vel_wait_input, _ms(self.timeout if timeout is None else timeout, "timeout"))

    def wait_for_cursor(self, row: int, col: int, timeout: Optional[float] = None) -> float:
        """Waits until the cursor stands at row, col (asked of the host on
        each look, so a cursor that moves without the screen counts);
        returns the seconds it took, or raises velnory.Timeout."""
        __tracebackhide__ = True
        return self._wait(self._lib.vel_wait_cursor, row, col,
                          _ms(self.timeout if timeout is None else timeout, "timeout"))

    def _wait(self, function, *args) -> float:
        __tracebackhide__ = True
        started = time.monotonic()
        self._call(function, *args)
        return time.monotonic() - started

    # ---- screens by name, fields by label ------------------------------

    def field(self, name: str) -> Field:
        """The field `name` of the screen showing, found by its model (its
        label on the screen, then the offset; or its fixed place), with its
        text now. NoSuchField, LabelNotFound or LabelAmbiguous (each a
        FieldError and a LookupError) name the screen and the label, and
        show the screen."""
        __tracebackhide__ = True
        found = _native.Field()
        with self._lock:
            handle = self._handle
            if handle is not None:
                status = self._lib.vel_find_field(handle, name.encode("utf-8"), ctypes.byref(found))
                if status == _native.TRUE:
                    return Field._of(found, self)
        self._field_failed(status if handle is not None else None)

    def fields(self) -> tuple[Optional[str], list[Field]]:
        """The name of the screen showing and its model's fields, each with
        its place and text (a field whose label is not on the screen has row
        and col 0); (None, []) when no model knows the screen."""
        __tracebackhide__ = True
        screen = ctypes.c_char_p()
        array = ctypes.POINTER(_native.Field)()
        count = ctypes.c_int()
        with self._lock:
            handle = self._handle
            if handle is None:
                self._fail(None)
            status = self._lib.vel_read_fields(handle, ctypes.byref(screen), ctypes.byref(array), ctypes.byref(count))
            if status == _native.FALSE:
                return None, []
            if status != _native.TRUE:
                self._fail(status)
            return (screen.value.decode("utf-8", "replace"),
                    [Field._of(array[i], self) for i in range(count.value)])

    def fill(self, fields: Optional[Mapping[str, str]] = None, /, **named: str) -> None:
        """Types each text into its field of the screen showing, by name
        (fill(User="demo", Password=secret), or a mapping), each cleared
        first, in the model's order. Every field is found first: when one
        cannot be (a FieldError), or is read-only (ReadOnlyField), nothing
        is typed. A secret field's text is kept out of the trace. HostRefused
        when the host says no to one, naming the field."""
        __tracebackhide__ = True
        given = dict(fields or {})
        given.update(named)
        if not given:
            raise ValueError("fill needs at least one field")
        names = [n.encode("utf-8") for n in given]
        texts = [encode_text(v) for v in given.values()]
        name_array = (ctypes.c_char_p * len(names))(*names)
        text_array = (ctypes.c_char_p * len(texts))(*texts)
        with self._lock:
            handle = self._handle
            if handle is not None:
                status = self._lib.vel_fill(handle, name_array, text_array, len(names))
                if status == _native.TRUE:
                    return
                if status == _native.FALSE:
                    reason = self._lib.vel_error(handle).decode("utf-8", "replace")
                    raise HostRefused(reason, f"fill({', '.join(given)})")
        self._field_failed(status if handle is not None else None)

    def wait_for_screen(self, name: str, timeout: Optional[float] = None) -> float:
        """Waits until the screen its model calls `name` shows; returns the
        seconds it took, or raises velnory.Timeout."""
        __tracebackhide__ = True
        return self._wait(self._lib.vel_wait_screen, name.encode("utf-8"),
                          _ms(self.timeout if timeout is None else timeout, "timeout"))

    def wait_for_field(self, name: str, text: str, timeout: Optional[float] = None) -> float:
        """Waits until the field `name` holds `text` (trailing blanks
        dropped on both sides); returns the seconds it took, or raises
        velnory.Timeout saying what it held."""
        __tracebackhide__ = True
        return self._wait(self._lib.vel_wait_field, name.encode("utf-8"), encode_text(text),
                          _ms(self.timeout if timeout is None else timeout, "timeout"))

    def _field_failed(self, status: Optional[int]):
        """Raises the error of `status`; a FieldError with the screen as it
        stands after its reason."""
        __tracebackhide__ = True
        try:
            with self._lock:
                self._fail(status)
        except FieldError as e:
            raise type(e)(f"{e}\n{self._numbered_screen()}", e.status) from None

    def _numbered_screen(self) -> str:
        """The screen as the core's text snapshot draws it, as every front end shows a failure's screen."""
        try:
            return "the screen:\n" + self.snapshot("text")
        except Error as e:
            return f"(no screen: {e})"

    # ---- snapshots ------------------------------------------------------

    def snapshot(self, format: str = "text") -> str:
        """The screen and the cursor rendered as "text" (framed, with a ruler
        and the cursor marked), "plain" (the bare rows), "json", "html" or
        "svg"."""
        __tracebackhide__ = True
        try:
            code = _native.FORMATS[format]
        except KeyError:
            raise ValueError(f"unknown snapshot format {format!r}; "
                             f"one of {', '.join(_native.FORMATS)}") from None
        with self._lock:
            handle = self._handle
            if handle is not None:
                status = self._lib.vel_read_snapshot(handle, code, self._bytes_ref, self._length_ref)
                if status == 1:
                    return ctypes.string_at(self._bytes, self._length.value).decode("utf-8", "replace")
                self._fail(status)
        self._fail(None)

    def save_snapshot(self, path: Union[str, os.PathLike], format: Optional[str] = None) -> Path:
        """Writes a snapshot to `path`, in the format its suffix names
        (.txt, .json, .html, .svg) unless `format` is given; returns the path."""
        __tracebackhide__ = True
        path = Path(path)
        if format is None:
            try:
                format = SUFFIX_FORMATS[path.suffix.lower()]
            except KeyError:
                raise ValueError(f"no snapshot format for {path.name!r}: name it "
                                 f"{', '.join(SUFFIX_FORMATS)} or give a format") from None
        write_private(path, self.snapshot(format).encode("utf-8"))
        return path

    # ---- one call ---------------------------------------------------------

    def _call(self, function, *args) -> bool:
        __tracebackhide__ = True
        with self._lock:
            handle = self._handle
            if handle is not None:
                status = function(handle, *args)
                if status == 1:
                    return True
                if status == 0:
                    return False
                self._fail(status)
        self._fail(None)

    def _fail(self, status: Optional[int]):
        """Raises the exception of `status` with the library's reason (None:
        the terminal is closed). Called under the lock, right after the call."""
        __tracebackhide__ = True
        if status is None:
            raise Error("the terminal is closed")
        reason = self._lib.vel_error(self._handle).decode("utf-8", "replace")
        name = self._lib.vel_status_name(status).decode()
        if status == _native.BAD_ARGUMENT:
            raise ValueError(reason or name)
        if status == _native.NO_REPLY:
            self._no_reply = True
        raise _ERRORS.get(status, Error)(reason, name)


def _area(area: Optional[Area]):
    return None if area is None else ctypes.byref(_native.Area(*area))
