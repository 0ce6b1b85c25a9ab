"""velnory.Terminal: one connection to one terminal session in a Java host."""

from __future__ import annotations

import ctypes
import os
import threading
import time
from pathlib import Path
from typing import Optional, Union

from . import _native
from ._native import encode_text
from .errors import Broken, Error, NoConnection, TextTooLong, Timeout

Area = tuple[int, int, int, int]  # row1, col1, row2, col2, both corners included

_ERRORS = {
    _native.NO_CONNECTION: NoConnection,
    _native.BROKEN: Broken,
    _native.TIMED_OUT: Timeout,
    _native.NO_REPLY: Timeout,
    _native.TEXT_TOO_LONG: TextTooLong,
}

# What save_snapshot writes for each file suffix.
SUFFIX_FORMATS = {".txt": "text", ".json": "json", ".html": "html", ".htm": "html", ".svg": "svg"}

_INT_MAX = 2**31 - 1

# The first buffers' sizes; a longer answer is asked for again with room for all of it.
FIRST_TEXT_CAPACITY = 4096
FIRST_FIND_CAPACITY = 16
FIRST_SNAPSHOT_CAPACITY = 16384

_lib = _native.load()


def _ms(seconds: Optional[float], what: str) -> int:
    """Seconds as the library's milliseconds; None is 0, no bound."""
    if seconds is None:
        return 0
    ms = round(seconds * 1000)
    if ms == 0 and seconds > 0:
        ms = 1  # not 0, which would mean no bound at all
    if not 0 <= ms <= _INT_MAX:
        raise ValueError(f"{what} must be between 0 and {_INT_MAX / 1000:.0f} seconds, not {seconds}")
    return ms


class Terminal:
    """A terminal session in a Java host, reached through its velnorys request
    processor at `address`:`port` (None: this computer's own address, the
    first IPv4 address of its host name).

    Nothing is connected until the first call; a call after a broken
    connection connects afresh. `connect_timeout` and `reply_timeout` bound
    the connect and each reply, in seconds (None: as long as it takes). The
    screen is `rows` x `cols`: the finds, waits and snapshots read that much.

    Use it as a context manager, or call close(). Yes/no answers of the host
    are True and False; failures raise velnory.Error and its subclasses. One
    call at a time runs on a terminal; several terminals may be open at once.
    """

    def __init__(self, port: int = 12081, address: Optional[str] = None, *,
                 connect_timeout: Optional[float] = None, reply_timeout: Optional[float] = None,
                 rows: int = 24, cols: int = 80) -> None:
        self._lock = threading.Lock()
        self._handle: Optional[int] = None
        self.port = port
        self.address = address
        connect_ms = _ms(connect_timeout, "connect_timeout")
        reply_ms = _ms(reply_timeout, "reply_timeout")
        handle = _lib.vel_open(None if address is None else address.encode(), port)
        if not handle:
            raise MemoryError("vel_open")
        self._handle = handle
        try:
            self._call(_lib.vel_set_timeouts, connect_ms, reply_ms)
            self._call(_lib.vel_set_screen, rows, cols)
        except BaseException:
            self.close()
            raise
        self.rows, self.cols = rows, cols

    # ---- life ----------------------------------------------------------

    def close(self) -> None:
        """Closes the connection and frees the terminal; later calls raise velnory.Error."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle:
                _lib.vel_close(handle)

    def disconnect(self) -> None:
        """Closes the connection only; the next call connects afresh."""
        self._call(_lib.vel_disconnect)

    @property
    def closed(self) -> bool:
        return self._handle is None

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

    # ---- the host's commands -------------------------------------------

    def text(self, row1: int, col1: int, row2: int, col2: int) -> str:
        """The host's text for the rectangle (for the demo host the rows
        joined with "\\n")."""
        capacity = FIRST_TEXT_CAPACITY
        while True:
            units = (_native.CHAR * capacity)()
            length = ctypes.c_int()
            self._call(_lib.vel_get_text, row1, col1, row2, col2, units, capacity, ctypes.byref(length))
            if length.value <= capacity:
                return _native.decode_units(units, length.value)
            capacity = length.value

    def screen(self) -> list[str]:
        """The rows of the screen, rows x cols, each as a str."""
        return self.snapshot("plain").split("\n")[:-1]

    @property
    def cursor(self) -> tuple[int, int]:
        """The cursor as (row, col); (-1, -1) when the host has none."""
        row, col = ctypes.c_int(), ctypes.c_int()
        self._call(_lib.vel_get_cursor, ctypes.byref(row), ctypes.byref(col))
        return row.value, col.value

    def at_cursor(self, row: int, col: int) -> bool:
        """Whether the cursor stands at row, col."""
        return self._call(_lib.vel_check_cursor, row, col, 0, 0)

    def can_input(self) -> bool:
        """Whether the terminal takes input now."""
        return self._call(_lib.vel_can_input)

    def type(self, text: str, row: int = 0, col: int = 0, clear: bool = False) -> bool:
        """Types `text` into the field at row, col (0, 0: at the cursor),
        blanking the field first when `clear`."""
        return self._call(_lib.vel_input_text, row, col, 0, 0, encode_text(text), int(clear))

    def press(self, keys: str) -> bool:
        """Presses the keys that `keys` names (characters and key names such as "[enter]")."""
        return self._call(_lib.vel_press_keys, encode_text(keys))

    def has_text(self, text: str, area: Optional[Area] = None) -> bool:
        """Whether `text` is on the screen, or in `area`, by the host's own
        check (which may wait up to the host's time-out)."""
        if area is None:
            return self._call(_lib.vel_check_text, encode_text(text))
        return self._call(_lib.vel_check_text_in, *area, encode_text(text))

    def set_host_timeout(self, value: int) -> bool:
        """Passes `value` to the host's setTimeOut (for the demo host: how
        long its checks and typing wait, in milliseconds)."""
        return self._call(_lib.vel_set_host_timeout, value)

    def reset(self, message: str = "", value: int = 0) -> bool:
        """Passes `message` and `value` to the host's resetTerm (the demo
        host goes back to its sign-on screen showing `message`)."""
        return self._call(_lib.vel_reset_term, encode_text(message), value)

    # ---- finds and waits, on this side ---------------------------------

    def find(self, text: str) -> list[tuple[int, int]]:
        """Every (row, col) where `text` starts on one row of the screen, in reading order."""
        encoded = encode_text(text)
        capacity = FIRST_FIND_CAPACITY
        while True:
            places = (_native.Position * capacity)()
            count = ctypes.c_int()
            self._call(_lib.vel_find_text, encoded, places, capacity, ctypes.byref(count))
            if count.value <= capacity:
                return [(p.row, p.col) for p in places[:count.value]]
            capacity = count.value

    def wait_for(self, text: str, timeout: float = 10.0, area: Optional[Area] = None,
                 gone: bool = False) -> float:
        """Reads the screen (or `area`) until `text` is in it, or with `gone`
        until it is not; returns the seconds it took. Raises velnory.Timeout
        when `timeout` seconds go by first; a timeout of 0 looks once."""
        what = f"{text!r}" + (f" in {tuple(area)}" if area else "")
        c_area = None if area is None else ctypes.byref(_native.Area(*area))
        return self._wait(what, _lib.vel_wait_text, encode_text(text), c_area, _ms(timeout, "timeout"), int(gone))

    def wait_input(self, timeout: float = 10.0) -> float:
        """Waits until the terminal takes input; returns the seconds it took,
        or raises velnory.Timeout."""
        return self._wait("input", _lib.vel_wait_input, _ms(timeout, "timeout"))

    def _wait(self, what: str, function, *args) -> float:
        started = time.monotonic()
        try:
            self._call(function, *args)
        except Timeout as e:
            # Say what was waited for; the library says where and how long.
            raise Timeout(f"waiting for {what}: {e}", e.status) from None
        return time.monotonic() - started

    # ---- snapshots ------------------------------------------------------

    def snapshot(self, format: str = "text") -> str:
        """The screen and the cursor rendered as "text" (framed, with a ruler
        and the cursor marked), "plain" (the bare rows), "json", "html" or
        "svg"."""
        try:
            code = _native.FORMATS[format]
        except KeyError:
            raise ValueError(f"unknown snapshot format {format!r}; "
                             f"one of {', '.join(_native.FORMATS)}") from None
        capacity = FIRST_SNAPSHOT_CAPACITY
        while True:
            out = ctypes.create_string_buffer(capacity)
            length = ctypes.c_int()
            self._call(_lib.vel_snapshot, code, out, capacity, ctypes.byref(length))
            if length.value < capacity:
                return out.raw[:length.value].decode("utf-8", "replace")
            capacity = length.value + 1

    def save_snapshot(self, path: Union[str, os.PathLike], format: Optional[str] = None) -> Path:
        """Writes a snapshot to `path`, in the format its suffix names
        (.txt, .json, .html, .svg) unless `format` is given; returns the path."""
        path = Path(path)
        if format is None:
            try:
                format = SUFFIX_FORMATS[path.suffix.lower()]
            except KeyError:
                raise ValueError(f"no snapshot format for {path.name!r}: name it "
                                 f"{', '.join(SUFFIX_FORMATS)} or give a format") from None
        path.write_bytes(self.snapshot(format).encode("utf-8"))
        return path

    # ---- one call ---------------------------------------------------------

    def _call(self, function, *args) -> bool:
        with self._lock:
            if self._handle is None:
                raise Error("the terminal is closed")
            status = function(self._handle, *args)
            if status == _native.TRUE:
                return True
            if status == _native.FALSE:
                return False
            reason = _lib.vel_error(self._handle).decode("utf-8", "replace")
        name = _lib.vel_status_name(status).decode()
        if status == _native.BAD_ARGUMENT:
            raise ValueError(reason or name)
        raise _ERRORS.get(status, Error)(reason, name)
