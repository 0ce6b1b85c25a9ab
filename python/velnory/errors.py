"""The exceptions of velnory: each carries the library's own reason."""

from __future__ import annotations


class Error(Exception):
    """A call that failed. ``status`` is the library's status name (such as
    ``"VEL_BROKEN"``), ``str(error)`` its reason in words."""

    def __init__(self, reason: str, status: str = "") -> None:
        super().__init__(reason or status)
        self.reason = reason
        self.status = status


# velnory.VelnoryError: the base of every velnory exception, by its longer name.
VelnoryError = Error


class NoConnection(Error, ConnectionError):
    """No connection could be made; nothing was sent."""


class Broken(Error, ConnectionError):
    """The connection ended or failed during a call. The next call connects afresh."""


class Timeout(Error, TimeoutError):
    """A wait ran out before what it waited for came; the connection stays."""


class NoReply(Broken, Timeout):
    """The host did not reply within the reply time-out; the connection is
    closed (the next call connects afresh). Often another client holds the
    host's one connection."""


class NoMemory(Error, MemoryError):
    """The library could not get the memory a call needed."""


class FileError(Error, OSError):
    """A file could not be opened, read or written (a trace, its page)."""


class TextTooLong(Error, ValueError):
    """A text longer than the host serves (1023 UTF-16 units); nothing was sent."""


class HostRefused(Error):
    """The host said no to an action (typing, keys, reset, time-out).
    ``call`` names the call with its arguments (secret texts masked),
    ``row`` is the screen row concerned and ``row_text`` its text, when
    they could be read."""

    def __init__(self, reason: str, call: str = "", row: int = 0, row_text: str = "") -> None:
        super().__init__(reason, "VEL_FALSE")
        self.call = call
        self.row = row
        self.row_text = row_text


class FieldError(Error, LookupError):
    """A field that cannot be used on the screen showing: the reason names
    the screen, the field and its label, and the screen follows it."""


class NoSuchField(FieldError):
    """The screen showing has no field of that name in its model, or no
    model knows the screen."""


class LabelNotFound(FieldError):
    """The field's label is not on the screen."""


class LabelAmbiguous(FieldError):
    """The field's label stands on the screen more than once; the reason
    names every place."""


class ReadOnlyField(FieldError):
    """fill was asked to type into a field its model says is read-only;
    nothing was typed."""


class LibraryMissing(Error, ImportError):
    """libvelnoryc could not be loaded; the reason says where it was looked for."""
