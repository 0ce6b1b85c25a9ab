"""The exceptions of velnory: each carries the library's own reason."""

from __future__ import annotations


class Error(Exception):
    """A call that failed. ``status`` is the library's status name (such as
    ``"VEL_BROKEN"``), ``str(error)`` its reason in words."""

    def __init__(self, reason: str, status: str = "") -> None:
        super().__init__(reason or status)
        self.reason = reason
        self.status = status


class NoConnection(Error, ConnectionError):
    """No connection could be made; nothing was sent."""


class Broken(Error, ConnectionError):
    """The connection ended or failed during a call. The next call connects afresh."""


class Timeout(Error, TimeoutError):
    """A reply or a wait took longer than its time-out."""


class TextTooLong(Error, ValueError):
    """A text longer than the host serves (1023 UTF-16 units); nothing was sent."""
