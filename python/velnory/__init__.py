"""velnory: read and drive a terminal session inside a Java host.

    import velnory
    from velnory import expect

    with velnory.Terminal(port=12081) as t:
        t.wait_for("Sign On")
        t.type("demo", 6, 53, clear=True)
        t.type("secret", 7, 53, clear=True, secret=True)
        t.press("[enter]")
        expect(t).to_have_text("Main Menu")
        print(t.screen())

Over libvelnoryc (the library of the C and Java interfaces), through ctypes;
the library is loaded at the first Terminal, not at import.
"""

from .errors import (Broken, Error, FieldError, FileError, HostRefused, LabelAmbiguous, LabelNotFound, LibraryMissing,
                     NoConnection, NoMemory, NoReply, NoSuchField, ReadOnlyField, TextTooLong, Timeout,
                     VelnoryError)
from .expectations import expect
from .terminal import Field, Screens, ScreenRead, Terminal

trace_to_html = Terminal.trace_to_html

__all__ = ["Terminal", "Field", "Screens", "ScreenRead", "expect", "trace_to_html", "Error", "VelnoryError", "NoConnection",
           "Broken", "Timeout", "NoReply", "NoMemory", "FileError", "TextTooLong", "HostRefused", "FieldError", "NoSuchField",
           "LabelNotFound", "LabelAmbiguous", "ReadOnlyField", "LibraryMissing"]
__version__ = "0.1.0"
