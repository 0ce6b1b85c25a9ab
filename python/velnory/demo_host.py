"""Starting and stopping a demo host of one's own, for tests and examples.

The demo host (velnory-demo-host) is the command given, else the one the
environment variable VELNORY_DEMO_HOST names, else the one the build or the
install recorded beside this package, else the one on PATH.
"""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import time
from pathlib import Path
from typing import Optional, Sequence, Union

from .errors import Error
from .terminal import Terminal

PACKAGE_DIR = Path(__file__).resolve().parent
COMMAND_NAME = "velnory-demo-host"


class DemoHostError(Error):
    """The demo host could not be found, or did not serve."""


def recorded_command() -> Optional[str]:
    """The demo host that the build or the install recorded, if any."""
    try:
        from ._locations import DEMO_HOST  # written by the build and the install
    except ImportError:
        return None
    return str(PACKAGE_DIR / DEMO_HOST)


def find_command(command: Optional[str] = None) -> str:
    """The demo host to start. One given, or named by VELNORY_DEMO_HOST, is
    the one: a wrong one is an error, never passed over for another."""
    for where, named in (("given", command), ("VELNORY_DEMO_HOST", os.environ.get("VELNORY_DEMO_HOST"))):
        if named:
            if not _runnable(named):
                raise DemoHostError(f"cannot start the demo host: {named} ({where}) is not an executable file")
            return named
    recorded = recorded_command()
    if recorded and _runnable(recorded):
        return recorded
    found = shutil.which(COMMAND_NAME)
    if found:
        return found
    raise DemoHostError(f"cannot find the demo host: not recorded by a build or install"
                        f"{f' ({recorded} is missing)' if recorded else ''}, and no {COMMAND_NAME} on PATH; "
                        f"set VELNORY_DEMO_HOST")


def _runnable(path: str) -> bool:
    return os.path.isfile(path) and os.access(path, os.X_OK)


class DemoHost:
    """A demo host on a free port, running in `directory` (its output in
    directory/host.out, its log there too), with the host options `args`
    (such as "--delay", "50"). A context manager: start() on entry, stop()
    on exit."""

    def __init__(self, directory: Union[str, os.PathLike], args: Sequence[str] = (), *,
                 command: Optional[str] = None, start_timeout: float = 30.0) -> None:
        self.directory = Path(directory)
        self.args = list(args)
        self.command = command
        self.start_timeout = start_timeout
        self.output = self.directory / "host.out"
        self.port: Optional[int] = None
        self.process: Optional[subprocess.Popen] = None

    def __enter__(self) -> "DemoHost":
        return self.start()

    def __exit__(self, *exc: object) -> None:
        self.stop()

    def terminal(self, **options) -> Terminal:
        """A Terminal on this host (Terminal's keyword options)."""
        return Terminal(self.port, **options)

    def start(self) -> "DemoHost":
        """Starts the host and waits until it serves; DemoHostError when it does not."""
        command = find_command(self.command)
        self.directory.mkdir(parents=True, exist_ok=True)
        port_file = self.directory / "port"
        port_file.unlink(missing_ok=True)
        with open(self.output, "wb") as out:
            self.process = subprocess.Popen(
                [command, *self.args, "--port", "0", "--port-file", str(port_file), "--trace"],
                cwd=self.directory, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + self.start_timeout
        while time.monotonic() < deadline and self.process.poll() is None:
            if port_file.exists() and self._serves(int(port_file.read_text())):
                return self
            time.sleep(0.1)
        self.stop()
        raise DemoHostError(f"the demo host {command} did not serve within {self.start_timeout:g} s; "
                            f"its output:\n{self.output.read_text(errors='replace')}")

    def _serves(self, port: int) -> bool:
        try:
            with Terminal(port, connect_timeout=1.0, reply_timeout=5.0) as probe:
                probe.can_input()
        except Error:
            return False
        self.port = port
        return True

    def stop(self, timeout: float = 10.0) -> Optional[int]:
        """Stops the host as SIGTERM does (its shutdown hook stops the
        request processor) and waits for it, at most `timeout` seconds
        before it is killed. Returns its exit status."""
        process, self.process = self.process, None
        if process is None:
            return None
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(timeout)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        return process.returncode

    def __repr__(self) -> str:
        return f"<velnory.DemoHost port={self.port} in {self.directory}>"
