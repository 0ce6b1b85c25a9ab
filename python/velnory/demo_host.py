"""Starting and stopping a demo host of one's own, for tests and examples.

The demo host (velnory-demo-host) is the command given, else the one the
environment variable VELNORY_DEMO_HOST names, else the one the build or the
install recorded beside this package, else the one on PATH.
"""

from __future__ import annotations

import os
import shutil
from pathlib import Path
from typing import Optional, Sequence, Union

from .hosts import HostError, HostProcess

PACKAGE_DIR = Path(__file__).resolve().parent
COMMAND_NAME = "velnory-demo-host"


class DemoHostError(HostError):
    """The demo host could not be found, or did not serve."""


def recorded_command() -> Optional[str]:
    """The demo host that the build or the install recorded, if any."""
    try:
        from ._locations import DEMO_HOST  # written by the build and the install
    except ImportError:
        return None
    return str(PACKAGE_DIR / DEMO_HOST) if DEMO_HOST else None


def missing_reason() -> Optional[str]:
    """Why the build or the install recorded no demo host (a Windows one
    holds none), if it said."""
    try:
        from ._locations import NO_DEMO_HOST
    except ImportError:
        return None
    return NO_DEMO_HOST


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
    missing = missing_reason()
    if missing:
        raise DemoHostError(f"cannot start the demo host: {missing}, and there is no {COMMAND_NAME} on PATH; "
                            f"attach to a running host (--velnory-host ADDRESS:PORT), start your own "
                            f"(--velnory-host-command), or name a demo host (VELNORY_DEMO_HOST)")
    raise DemoHostError(f"cannot find the demo host: not recorded by a build or install"
                        f"{f' ({recorded} is missing)' if recorded else ''}, and no {COMMAND_NAME} on PATH; "
                        f"set VELNORY_DEMO_HOST")


def _runnable(path: str) -> bool:
    return os.path.isfile(path) and os.access(path, os.X_OK)


class DemoHost(HostProcess):
    """A demo host on a free port, running in `directory` (its output in
    directory/host.out, its log there too), with the host options `args`
    (such as "--delay", "50"). A context manager: start() on entry, stop()
    on exit."""

    what = "the demo host"

    def __init__(self, directory: Union[str, os.PathLike], args: Sequence[str] = (), *,
                 command: Optional[str] = None, start_timeout: float = 30.0) -> None:
        super().__init__(directory, start_timeout=start_timeout)
        self.args = list(args)
        self.command = command
        self._port_file = self.directory / "port"

    def _command(self) -> list[str]:
        command = find_command(self.command)
        self._port_file.unlink(missing_ok=True)
        return [command, *self.args, "--port", "0", "--port-file", str(self._port_file), "--trace"]

    def _ready_port(self) -> Optional[int]:
        try:
            return int(self._port_file.read_text())
        except (OSError, ValueError):
            return None

    def start(self) -> "DemoHost":
        """Starts the host and waits until it serves; DemoHostError when it does not."""
        try:
            return super().start()
        except HostError as e:
            raise DemoHostError(str(e)) from None
