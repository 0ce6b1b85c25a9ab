"""Files velnory writes for its user: reports, report data, snapshots,
artifacts. What they hold was shown on a host, so they are the user's
alone, and a name another user planted in a shared folder (a link, a FIFO,
a file of theirs, a second link to a file) is refused, never used. The same
rules as the library's own files (traces, pages, the log)."""

from __future__ import annotations

import errno
import os
import stat
from pathlib import Path
from typing import IO, Union

PathLike = Union[str, os.PathLike]


def open_private(path: PathLike, mode: str = "w", encoding: str = "utf-8") -> IO:
    """Opens `path` to write ("w": from the start, what was there cut off;
    "a": at the end; "b" for bytes), made 0600 when missing. OSError naming
    the file when it is refused."""
    path = os.fspath(path)
    flags = os.O_WRONLY | os.O_CREAT | getattr(os, "O_CLOEXEC", 0)
    if "a" in mode:
        flags |= os.O_APPEND
    if os.name == "nt":
        flags |= getattr(os, "O_BINARY", 0)
        fd = os.open(path, flags | (os.O_TRUNC if "w" in mode else 0), 0o600)
    else:
        # No link followed, no FIFO waited on; the cut waits for the checks,
        # so a file of someone else's is never touched.
        try:
            fd = os.open(path, flags | os.O_NOFOLLOW | os.O_NONBLOCK, 0o600)
        except OSError as e:
            if e.errno == errno.ENXIO:
                raise OSError(errno.ENXIO, f"{path}: not a regular file") from None
            raise
        try:
            st = os.fstat(fd)
            refused = ("not a regular file" if not stat.S_ISREG(st.st_mode)
                       else "a file of another user" if st.st_uid != os.geteuid()
                       else "a file with other links to it" if st.st_nlink != 1 else None)
            if refused:
                raise OSError(errno.EPERM, f"{path}: {refused}")
            os.set_blocking(fd, True)
            if "w" in mode:
                os.ftruncate(fd, 0)
        except BaseException:
            os.close(fd)
            raise
    binary = "b" in mode
    return os.fdopen(fd, ("a" if "a" in mode else "w") + ("b" if binary else ""),
                     encoding=None if binary else encoding)


def write_private(path: PathLike, content: Union[str, bytes]) -> Path:
    """Writes `content` (a text as UTF-8, or bytes) to `path` as
    open_private opens it; every write checked (OSError). A lone surrogate
    in a text (a host's text) is written as its escape, "\\ud800": in JSON
    that escape reads back as the unit itself."""
    if not isinstance(content, (bytes, bytearray)):
        content = content.encode("utf-8", "backslashreplace")
    with open_private(path, "wb") as out:
        out.write(content)
    return Path(path)
