"""Hosts that tests drive: one already running, or one started per session
from a command (velnory.demo_host.DemoHost is one of those).

Each has ``address``, ``port`` and ``terminal(**options)``.
"""

from __future__ import annotations

import os
import shlex
import signal
import socket
import subprocess
import time
from pathlib import Path
from typing import Optional, Sequence, Union

from .errors import Error, LibraryMissing
from .terminal import Terminal


class HostError(Error):
    """A host could not be started, or did not serve."""


class RunningHost:
    """A host that runs already, at "ADDRESS:PORT" (or ":PORT", or "PORT":
    this computer's own address); nothing is started or stopped."""

    def __init__(self, where: str) -> None:
        address, _, port = where.rpartition(":")
        try:
            self.port = int(port)
        except ValueError:
            raise ValueError(f"a host is ADDRESS:PORT, not {where!r}") from None
        if not 0 < self.port < 65536:
            raise ValueError(f"a host's port is 1 to 65535, not {self.port} ({where!r})")
        self.address: Optional[str] = address.strip("[]") or None

    def terminal(self, **options) -> Terminal:
        """A Terminal on this host (Terminal's keyword options)."""
        return Terminal(self.port, self.address, **options)

    def __enter__(self) -> "RunningHost":
        return self

    def __exit__(self, *exc: object) -> None:
        pass

    def __repr__(self) -> str:
        return f"<velnory.RunningHost {self.address or 'local'}:{self.port}>"


def free_port() -> int:
    """A TCP port that nothing on this computer listens on now."""
    with socket.socket() as s:
        s.bind(("", 0))
        return s.getsockname()[1]


class HostProcess:
    """A host program of one's own, run in `directory` (its output in
    directory/host.out), ready once a Terminal gets an answer from it;
    stopped with everything it started: SIGTERM to its process group (then
    SIGKILL), on Windows taskkill of its process tree. A context manager:
    start() on entry, stop() on exit."""

    address: Optional[str] = None
    what = "the host"

    def __init__(self, directory: Union[str, os.PathLike], *, start_timeout: float = 60.0) -> None:
        self.directory = Path(directory)
        self.start_timeout = start_timeout
        self.output = self.directory / "host.out"
        self.port: Optional[int] = None
        self.process: Optional[subprocess.Popen] = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc: object) -> None:
        self.stop()

    def terminal(self, **options) -> Terminal:
        """A Terminal on this host (Terminal's keyword options)."""
        return Terminal(self.port, self.address, **options)

    def _command(self) -> list[str]:
        raise NotImplementedError

    def _ready_port(self) -> Optional[int]:
        """The port to probe, once known."""
        return self.port

    def start(self):
        """Starts the host and waits until it serves; HostError when it does not."""
        command = self._command()
        self.directory.mkdir(parents=True, exist_ok=True)
        with open(self.output, "wb") as out:
            try:
                self.process = subprocess.Popen(command, cwd=self.directory, stdin=subprocess.DEVNULL,
                                                stdout=out, stderr=subprocess.STDOUT, **_apart())
            except OSError as e:
                raise HostError(f"cannot start {self.what} {shlex.join(command)}: {e}") from None
        deadline = time.monotonic() + self.start_timeout
        while time.monotonic() < deadline and self.process.poll() is None:
            port = self._ready_port()
            if port is not None and self._serves(port):
                self.port = port
                return self
            time.sleep(0.05)
        status = self.stop()
        ended = f"it ended with status {status}" if status is not None else "it was stopped"
        raise HostError(f"{self.what} {shlex.join(command)} did not serve within {self.start_timeout:g} s "
                        f"({ended}); its output:\n{self.output.read_text(errors='replace')}")

    def _serves(self, port: int) -> bool:
        try:
            with Terminal(port, self.address, connect_timeout=1.0, reply_timeout=5.0) as probe:
                probe.can_input()
        except LibraryMissing:
            raise
        except Error:
            return False
        return True

    def stop(self, timeout: float = 10.0) -> Optional[int]:
        """Stops the host and what it started (SIGTERM to its process group;
        on Windows its process tree ends at once) and waits for it, at most
        `timeout` seconds before it is killed. Returns its exit status."""
        process, self.process = self.process, None
        if process is None:
            return None
        if process.poll() is None:
            _end_tree(process, force=False)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                _end_tree(process, force=True)
                process.wait()
        return process.returncode

    def __repr__(self) -> str:
        return f"<velnory.{type(self).__name__} port={self.port} in {self.directory}>"


_WINDOWS = os.name == "nt"
_CREATE_NEW_PROCESS_GROUP = 0x00000200  # subprocess's, which POSIX Pythons lack


def _apart() -> dict:
    """Popen's options that start a host apart from this process: its own
    session on POSIX, whose process group is the host and its children; on
    Windows its own process group, which a Ctrl-C in this console misses."""
    if _WINDOWS:
        return {"creationflags": getattr(subprocess, "CREATE_NEW_PROCESS_GROUP", _CREATE_NEW_PROCESS_GROUP)}
    return {"start_new_session": True}


def _end_tree(process: subprocess.Popen, *, force: bool) -> None:
    """Ends the host and what it started. POSIX: SIGTERM (SIGKILL with
    `force`) to its process group. Windows has no signal a console program
    takes from outside to stop politely: taskkill ends its tree (/T) at once."""
    if _WINDOWS:
        try:
            subprocess.run(["taskkill", "/T", "/F", "/PID", str(process.pid)], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            process.kill()  # no taskkill: the host at least
        return
    try:
        os.killpg(process.pid, signal.SIGKILL if force else signal.SIGTERM)
    except (ProcessLookupError, PermissionError):
        pass


class CommandHost(HostProcess):
    """The user's own host program: `command` (a str split as a shell
    would, run without a shell, or a list) with ``{port}`` standing for a
    free port, e.g. ``"java -jar host.jar --port {port}"``."""

    what = "the host command"

    def __init__(self, command: Union[str, Sequence[str]], directory: Union[str, os.PathLike], *,
                 start_timeout: float = 60.0) -> None:
        super().__init__(directory, start_timeout=start_timeout)
        self.template = shlex.split(command) if isinstance(command, str) else list(command)
        if not self.template:
            raise ValueError("the host command is empty")
        if not any("{port}" in part for part in self.template):
            raise ValueError(f"the host command must say where the port goes with {{port}}: "
                             f"{shlex.join(self.template)}")

    def _command(self) -> list[str]:
        self.port = free_port()
        # Substituted into the split words: a port never becomes more words.
        return [part.replace("{port}", str(self.port)) for part in self.template]
