"""Prints where the packages of the Python for prefix argv[1] go, relative
to the prefix: the system's own place when this Python's scheme puts them
under that prefix, else lib/pythonX.Y/site-packages."""

import os
import sys
import sysconfig

prefix = os.path.realpath(sys.argv[1])
schemes = sysconfig.get_scheme_names()
if prefix == os.path.realpath(sys.base_prefix) and "deb_system" in schemes:
    place = sysconfig.get_path("purelib", "deb_system")
else:
    place = sysconfig.get_path("purelib")  # this Python's own default, e.g. /usr/local/...
    if not place.startswith(prefix + os.sep):
        scheme = "nt" if os.name == "nt" else "posix_prefix"
        place = sysconfig.get_path("purelib", scheme, vars={"base": prefix, "platbase": prefix})
print(os.path.relpath(place, prefix))
