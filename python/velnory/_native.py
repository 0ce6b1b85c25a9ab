"""libvelnoryc through ctypes: where it is found, and the vel_* prototypes.

The library is looked for in this order: the path in the environment
variable VELNORY_LIBRARY, a copy beside this package (the build and the
install put one there), then the system's own loader. It is loaded at the
first use (library()), never at import, so that importing the package (and
pytest loading its plugin) works without it.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from collections.abc import Iterator, Mapping
from pathlib import Path
from typing import Optional

from .errors import LibraryMissing

if sys.platform == "win32":
    FILE_NAME = "velnoryc.dll"
elif sys.platform == "darwin":
    FILE_NAME = "libvelnoryc.dylib"
else:
    FILE_NAME = "libvelnoryc.so"

PACKAGE_DIR = Path(__file__).resolve().parent

# velchar_t: a 16-bit UTF-16 unit in the machine's byte order.
CHAR = ctypes.c_uint16
UNITS = "utf-16-le" if sys.byteorder == "little" else "utf-16-be"

# VelStatus
TRUE, FALSE, NO_CONNECTION, BROKEN, TIMED_OUT, TEXT_TOO_LONG, BAD_ARGUMENT = 1, 0, -1, -2, -3, -4, -5
NO_REPLY, NO_MEMORY = -6, -7
NO_SUCH_FIELD, LABEL_NOT_FOUND, LABEL_AMBIGUOUS, READ_ONLY = -8, -9, -10, -11
FILE_ERROR = -12

# VelFormat
FORMATS = {"text": 0, "plain": 1, "json": 2, "html": 3, "svg": 4, "ansi": 5}

# VEL_DEFAULT_PORT, VEL_MAX_TEXT_UNITS and VEL_DEFAULT_QUIET_MS of velnory.h
# (a test holds them to the header's).
DEFAULT_PORT, MAX_TEXT_UNITS, DEFAULT_QUIET_MS = 12081, 1023, 200


class Position(ctypes.Structure):
    _fields_ = [("row", ctypes.c_int), ("col", ctypes.c_int)]


class Area(ctypes.Structure):
    _fields_ = [("row1", ctypes.c_int), ("col1", ctypes.c_int), ("row2", ctypes.c_int), ("col2", ctypes.c_int)]


class Screen(ctypes.Structure):
    _fields_ = [("rows", ctypes.c_int), ("cols", ctypes.c_int), ("row", ctypes.POINTER(ctypes.POINTER(CHAR))),
                ("cursor", Position), ("id", ctypes.c_uint64)]


class Field(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("row", ctypes.c_int), ("col", ctypes.c_int), ("length", ctypes.c_int),
                ("secret", ctypes.c_int), ("read_only", ctypes.c_int), ("text", ctypes.POINTER(CHAR)),
                ("status", ctypes.c_int)]


_T = ctypes.c_void_p  # VelTerminal*
_INT = ctypes.c_int
_TEXT = ctypes.c_char_p  # NUL-terminated UTF-16 bytes, from encode_text
_INT_OUT = ctypes.POINTER(ctypes.c_int)

_CHARS = ctypes.POINTER(CHAR)
# int (*VelScreenTest)(const velchar_t* screen, int rows, int cols, void* context)
SCREEN_TEST = ctypes.CFUNCTYPE(ctypes.c_int, _CHARS, ctypes.c_int, ctypes.c_int, ctypes.c_void_p)

_PROTOTYPES = {
    "vel_open": (_T, [ctypes.c_char_p, _INT]),
    "vel_close": (None, [_T]),
    "vel_disconnect": (_INT, [_T]),
    "vel_error": (ctypes.c_char_p, [_T]),
    "vel_set_timeouts": (_INT, [_T, _INT, _INT]),
    "vel_get_area_text": (_INT, [_T, ctypes.POINTER(Area), ctypes.POINTER(CHAR), _INT, _INT_OUT]),
    "vel_get_cursor": (_INT, [_T, _INT_OUT, _INT_OUT]),
    "vel_check_cursor": (_INT, [_T, _INT, _INT, _INT, _INT]),
    "vel_can_input": (_INT, [_T]),
    "vel_input_text": (_INT, [_T, _INT, _INT, _INT, _INT, _TEXT, _INT]),
    "vel_press_keys": (_INT, [_T, _TEXT]),
    "vel_check_text": (_INT, [_T, _TEXT]),
    "vel_check_area_text": (_INT, [_T, ctypes.POINTER(Area), _TEXT]),
    "vel_set_host_timeout": (_INT, [_T, _INT]),
    "vel_reset_term": (_INT, [_T, _TEXT, _INT]),
    "vel_set_screen": (_INT, [_T, _INT, _INT]),
    "vel_find_text": (_INT, [_T, _TEXT, ctypes.POINTER(Position), _INT, _INT_OUT]),
    "vel_wait_text": (_INT, [_T, _TEXT, ctypes.POINTER(Area), _INT, _INT]),
    "vel_wait_input": (_INT, [_T, _INT]),
    "vel_wait_cursor": (_INT, [_T, _INT, _INT, _INT]),
    "vel_set_poll_interval": (_INT, [_T, _INT]),
    "vel_set_host_waits": (_INT, [_T, _INT]),
    "vel_get_snapshot": (_INT, [_T, _INT, ctypes.c_char_p, _INT, _INT_OUT]),
    "vel_status_name": (ctypes.c_char_p, [_INT]),
    "vel_peer": (ctypes.c_char_p, [_T]),
    "vel_read_area_text": (_INT, [_T, ctypes.POINTER(Area), ctypes.POINTER(_CHARS), _INT_OUT]),
    "vel_read_snapshot": (_INT, [_T, _INT, ctypes.POINTER(ctypes.c_void_p), _INT_OUT]),
    "vel_wait_any": (_INT, [_T, ctypes.POINTER(ctypes.c_char_p), _INT, ctypes.POINTER(Area), _INT, _INT_OUT]),
    "vel_wait_settled": (_INT, [_T, _INT, _INT]),
    "vel_wait_answer": (_INT, [_T, _INT, _INT]),
    "vel_read_screen": (_INT, [_T, ctypes.POINTER(ctypes.POINTER(Screen))]),
    "vel_wait_change": (_INT, [_T, _INT]),
    "vel_wait_until": (_INT, [_T, SCREEN_TEST, ctypes.c_void_p, ctypes.POINTER(Area), _INT]),
    "vel_set_trace": (_INT, [_T, ctypes.c_char_p]),
    "vel_set_trace_mask": (_INT, [_T, _INT]),
    "vel_trace_to_html": (_INT, [ctypes.c_char_p, ctypes.c_char_p]),
    "vel_load_screens": (_INT, [_T, ctypes.c_char_p]),
    "vel_add_screen": (_INT, [_T, ctypes.c_char_p]),
    "vel_screen_name": (_INT, [_T, ctypes.POINTER(ctypes.c_char_p)]),
    "vel_wait_screen": (_INT, [_T, ctypes.c_char_p, _INT]),
    "vel_find_field": (_INT, [_T, ctypes.c_char_p, ctypes.POINTER(Field)]),
    "vel_read_fields": (_INT, [_T, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.POINTER(Field)), _INT_OUT]),
    "vel_wait_field": (_INT, [_T, ctypes.c_char_p, _TEXT, _INT]),
    "vel_fill": (_INT, [_T, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_char_p), _INT]),
}


def candidates(environ: Mapping[str, str], package_dir: Path) -> Iterator[tuple[str, str]]:
    """The places to try, in order, each as (where, what to load)."""
    explicit = environ.get("VELNORY_LIBRARY")
    if explicit:
        yield "VELNORY_LIBRARY", explicit
    yield "beside the package", str(package_dir / FILE_NAME)
    yield "the system's loader", FILE_NAME
    # A versioned library without its development link (libvelnoryc.so.0).
    found = ctypes.util.find_library("velnoryc")
    if found and found != FILE_NAME:
        yield "the system's loader", found


def load(environ: Mapping[str, str] = os.environ, package_dir: Path = PACKAGE_DIR) -> ctypes.CDLL:
    """The first library that loads and has every vel_* function, with its
    prototypes set; LibraryMissing (an ImportError), saying where it looked,
    when none does."""
    tried = []
    for where, what in candidates(environ, package_dir):
        try:
            lib = ctypes.CDLL(what)
        except OSError as e:
            tried.append(f"{where}: {e}")
            continue
        missing = [name for name in _PROTOTYPES if not hasattr(lib, name)]
        if missing:
            more = f" and {len(missing) - 1} more" if len(missing) > 1 else ""
            tried.append(f"{where}: {what} lacks {missing[0]}{more} (not libvelnoryc, or an older one)")
            continue
        for name, (restype, argtypes) in _PROTOTYPES.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        return lib
    raise LibraryMissing("velnory cannot load " + FILE_NAME + "; it looked at " + "; ".join(tried)
                      + ". Build the project (cmake --build) and install it, or set VELNORY_LIBRARY to the library's path.")


_loaded: Optional[ctypes.CDLL] = None
_failure: Optional[LibraryMissing] = None


def library() -> ctypes.CDLL:
    """The library, loaded at the first call; LibraryMissing (an
    ImportError) with the loader's reasons, at this call and every later one,
    when it cannot be loaded."""
    global _loaded, _failure
    if _loaded is None:
        if _failure is not None:
            raise LibraryMissing(str(_failure))
        try:
            _loaded = load()
        except LibraryMissing as e:
            _failure = e
            raise
    return _loaded


def encode_text(text: str) -> bytes:
    """`text` as the NUL-terminated UTF-16 string the vel_* functions take."""
    # The text may be a secret: pytest shows a frame's arguments, so this one
    # is hidden, and no message here holds the text.
    __tracebackhide__ = True
    if not isinstance(text, str):
        raise TypeError(f"a text must be a str, not {type(text).__name__}")
    if "\0" in text:
        # The library would send only the units before it.
        raise ValueError("a text must not hold a NUL character")
    return text.encode(UNITS, "surrogatepass") + b"\0\0"


def decode_nul_terminated(units) -> str:
    """A NUL-terminated UTF-16 text the library owns, as a str."""
    n = 0
    while units[n]:
        n += 1
    return ctypes.string_at(units, 2 * n).decode(UNITS, "replace")


def decode_units(units: ctypes.Array, count: int) -> str:
    return ctypes.string_at(units, 2 * count).decode(UNITS, "replace")
