"""The benchmark's vt host rows: vel_wait_text (through Python's wait_for) on
the vt host (bin/velnory-vt-host) for a text that a program prints 30 ms to
1.5 s after it was asked to (spread evenly), by looks and by the host's own
wait (set_host_waits: the vt host's checks wake on the screen's damage),
next to pexpect's figures for the same program. The program prints the
moment it printed (CLOCK_MONOTONIC, shared by every process here); each
figure is the time from then to the wait's return.

    python3 bench/vt_wait.py BUILD-DIR [--quick] [other benchmark arguments, ignored]

scripts/bench.sh runs it after the benchmark. It prints figures and judges
the host waits' median (at most 2 ms) and 99th percentile (at most 5 ms):
exit status 0 when met, 1 when not, 2 when it could not run.
"""

import os
import socket
import statistics
import subprocess
import sys
import time
from pathlib import Path

# Clears the screen, then for each line it reads sleeps that many seconds and
# prints READY with the moment it printed.
PROGRAM = r"""
import os, sys, time
while True:
    line = sys.stdin.readline()
    if not line or line.strip() == "q":
        break
    os.write(1, b"\x1b[2J\x1b[H")
    time.sleep(float(line))
    os.write(1, b"READY %.9f\r\n" % time.monotonic())
"""


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("", 0))
        return s.getsockname()[1]


def p99(values):
    values = sorted(values)
    return values[min(len(values) - 1, max(0, -(-99 * len(values) // 100) - 1))]


def delays(rounds):
    return [0.030 + 1.470 * ((r * 7 + 3) % rounds) / rounds for r in range(rounds)]


def main() -> int:
    build = Path(sys.argv[1]).resolve()
    quick = "--quick" in sys.argv[2:]
    rounds = 15 if quick else 40
    sys.path.insert(0, str(build / "python" / "package"))
    os.environ.setdefault("VELNORY_LIBRARY", str(build / "lib" / "libvelnoryc.so"))
    import velnory

    port = free_port()
    host = subprocess.Popen([str(build / "bin" / "velnory-vt-host"), "--port", str(port), "--",
                             sys.executable, "-c", PROGRAM],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    figures = {}
    try:
        deadline = time.monotonic() + 30
        while True:
            try:
                with velnory.Terminal(port, connect_timeout=1) as probe:
                    probe.can_input()
                break
            except velnory.Error:
                if time.monotonic() > deadline or host.poll() is not None:
                    print("vt_wait: the vt host did not serve", file=sys.stderr)
                    return 2
                time.sleep(0.1)
        with velnory.Terminal(port) as t:
            for mode in ("looks", "host waits"):
                t.set_host_waits(2000 if mode == "host waits" else 0)
                seen = []
                for delay in delays(rounds):
                    t.press(f"{delay!r}[enter]")
                    t.wait_for("READY", timeout=5, gone=True)  # the screen cleared: the program sleeps
                    t.wait_for("READY", timeout=5)
                    back = time.monotonic()
                    row = next(line for line in t.screen() if line.startswith("READY"))
                    seen.append((back - float(row.split()[1])) * 1e6)
                figures[mode] = seen
            t.set_host_waits(0)
            t.press("q[enter]")
    finally:
        host.terminate()
        try:
            host.wait(15)
        except subprocess.TimeoutExpired:
            host.kill()

    try:
        import pexpect
        child = pexpect.spawn(sys.executable, ["-c", PROGRAM], echo=False, timeout=10)
        seen = []
        for delay in delays(rounds):
            child.sendline(repr(delay))
            child.expect(rb"READY ([0-9.]+)\r")
            seen.append((time.monotonic() - float(child.match.group(1))) * 1e6)
        child.sendline("q")
        child.close()
        figures["pexpect"] = seen
    except ImportError:
        pass

    print(f"\n  {'waits on the vt host (a program printing)':<48} {'median':>9} {'p99':>9}")
    for mode, seen in figures.items():
        print(f"  {'change -> return, 30 ms-1.5 s in, ' + mode + ', us':<48} "
              f"{statistics.median(seen):9.1f} {p99(seen):9.1f}")
    host_waits = figures["host waits"]
    met = statistics.median(host_waits) <= 2000 and p99(host_waits) <= 5000
    print(f"  {'vt host waits: median <= 2 ms, p99 <= 5 ms':<46} "
          f"{f'{statistics.median(host_waits) / 1000:.3f} / {p99(host_waits) / 1000:.3f} ms':<44} "
          f"{'met' if met else 'NOT MET'}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
