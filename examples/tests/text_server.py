"""A server that answers getText with a text of its own, for the velterm
tests of what a host's text may hold that the demo host never sends (U+0000,
controls). getCursor answers 1 1. Listens on this computer's own address (as
the library finds it) on a free port, prints the port, and serves until its
standard input ends, at most 60 s.

    python3 text_server.py 'TEXT'    (\\uXXXX is that unit)
"""
import select
import socket
import struct
import sys
import time


def main() -> None:
    units = sys.argv[1].encode("latin-1", "backslashreplace").decode("unicode_escape").encode("utf-16-le",
                                                                                              "surrogatepass")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind((socket.gethostbyname(socket.gethostname()), 0))
    listener.listen(4)
    print(listener.getsockname()[1], flush=True)
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        ready, _, _ = select.select([listener, sys.stdin], [], [], 1)
        if sys.stdin in ready and not sys.stdin.readline():
            return
        if listener not in ready:
            continue
        connection, _ = listener.accept()
        with connection:
            connection.settimeout(5)
            serve(connection, units)


def receive(connection: socket.socket, size: int) -> bytes:
    data = b""
    while len(data) < size:
        more = connection.recv(size - len(data))
        if not more:
            raise EOFError
        data += more
    return data


def serve(connection: socket.socket, units: bytes) -> None:
    try:
        while True:
            (code,) = struct.unpack("<i", receive(connection, 4))
            if code == 0:  # getText: four integers, then the text
                receive(connection, 16)
                connection.sendall(struct.pack("<i", len(units)) + units)
            elif code == 1:  # getCursor
                connection.sendall(struct.pack("<ii", 1, 1))
            else:
                return
    except (EOFError, OSError):
        return


if __name__ == "__main__":
    main()
