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
import sys
import time
from pathlib import Path
from typing import Optional, Sequence, Union

from ._files import open_private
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
        self._keeper: Optional[subprocess.Popen] = None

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
        """Starts the host and waits until it serves; HostError when it does
        not. However that ends (an error, an interrupt), a host that does not
        serve is stopped, and a host lives no longer than this process: a
        keeper in a session of its own stops it when this process ends, even
        by SIGKILL."""
        command = self._command()
        self.directory.mkdir(parents=True, exist_ok=True)
        with open_private(self.output, "wb") as out:
            try:
                self.process = subprocess.Popen(command, cwd=self.directory, stdin=subprocess.DEVNULL,
                                                stdout=out, stderr=subprocess.STDOUT, **_apart())
            except OSError as e:
                raise HostError(f"cannot start {self.what} {shlex.join(command)}: {e}") from None
        try:
            self._keeper = None if _WINDOWS else _keep(self.process.pid)
            deadline = time.monotonic() + self.start_timeout
            while time.monotonic() < deadline and self.process.poll() is None:
                port = self._ready_port()
                if port is not None and self._serves(port):
                    self.port = port
                    return self
                time.sleep(0.05)
        except BaseException:
            self.stop()
            raise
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
        `timeout` seconds before it is killed. On POSIX the group is
        signalled even when the host itself has ended: a launcher that ended
        early leaves its children in it. Returns its exit status."""
        process, self.process = self.process, None
        keeper, self._keeper = self._keeper, None
        if process is None:
            return None
        if _WINDOWS:
            if process.poll() is None:
                _end_tree(process, force=False)
                try:
                    process.wait(timeout)
                except subprocess.TimeoutExpired:
                    _end_tree(process, force=True)
                    process.wait()
        else:
            _end_tree(process, force=False)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
            deadline = time.monotonic() + timeout
            while _group_alive(process.pid) and time.monotonic() < deadline:
                time.sleep(0.02)
            _end_tree(process, force=True)
            process.wait()
        if keeper is not None:  # its work is done here, and it must signal nothing later
            keeper.kill()
            keeper.wait()
            keeper.stdin.close()
        return process.returncode

    def __repr__(self) -> str:
        return f"<velnory.{type(self).__name__} port={self.port} in {self.directory}>"


def _group_alive(group: int) -> bool:
    try:
        os.killpg(group, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass
    return True


# The keeper: waits for its standard input to end (this process closed it,
# or died) and then stops the host's group, SIGTERM and after 10 s SIGKILL.
_KEEPER = """
import os, signal, sys, time
group = int(sys.argv[1])
sys.stdin.buffer.read()
def alive():
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
for number, wait in ((signal.SIGTERM, 10.0), (signal.SIGKILL, 0.0)):
    try:
        os.killpg(group, number)
    except (ProcessLookupError, PermissionError):
        break
    end = time.monotonic() + wait
    while alive() and time.monotonic() < end:
        time.sleep(0.05)
"""


def _keep(group: int) -> subprocess.Popen:
    """A keeper of the host's group, in a session of its own (a signal to
    this process's group does not reach it), whose pipe from this process
    closes when this process ends, however it ends."""
    return subprocess.Popen([sys.executable, "-c", _KEEPER, str(group)], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                            close_fds=True)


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
