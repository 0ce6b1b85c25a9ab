"""velnory: read and drive a terminal session inside a Java host.

    import velnory

    with velnory.Terminal(port=12081, reply_timeout=70) as t:
        t.wait_for("Sign On")
        t.type("demo", 6, 53, clear=True)
        t.press("[enter]")
        print(t.screen())

Over libvelnoryc (the library of the C and Java interfaces), through ctypes.
"""

from .errors import Broken, Error, NoConnection, TextTooLong, Timeout
from .terminal import Terminal

__all__ = ["Terminal", "Error", "NoConnection", "Broken", "Timeout", "TextTooLong"]
__version__ = "0.1.0"
