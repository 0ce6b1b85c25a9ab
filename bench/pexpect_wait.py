"""The benchmark's pexpect row: how soon pexpect's expect() sees a text that
a child program prints 30 ms to 1.5 s after the wait began (spread evenly),
for comparison with vel_wait_text's rows of the same name. The child says
when it printed (CLOCK_MONOTONIC, shared by both processes); the row is the
time from then to expect()'s return, with expect's and the child's CPU
over a 5 s wait that never matches.

    python3 bench/pexpect_wait.py [--quick] [other benchmark arguments, ignored]

scripts/bench.sh runs it after the benchmark. It prints figures only; it
judges nothing (exit status 0, 2 when pexpect is missing).
"""

import os
import resource
import statistics
import sys
import time

CHILD = r"""
import os, sys, time
for line in sys.stdin:
    delay = float(line)
    if delay < 0:
        break
    time.sleep(delay)
    os.write(1, b"READY %.9f\n" % time.monotonic())
"""


def main() -> int:
    try:
        import pexpect
    except ImportError:
        print("pexpect: not installed (python3-pexpect), no row")
        return 2
    quick = "--quick" in sys.argv[1:]
    rounds = 15 if quick else 40
    child = pexpect.spawn(sys.executable, ["-c", CHILD], echo=False, timeout=10)
    child.delaybeforesend = None
    latencies = []
    for r in range(rounds):
        delay = 0.030 + 1.470 * ((r * 7 + 3) % rounds) / rounds
        child.sendline(repr(delay))
        child.expect(rb"READY ([0-9.]+)\r\n")
        back = time.monotonic()
        latencies.append((back - float(child.match.group(1))) * 1e6)
    latencies.sort()
    p99 = latencies[min(len(latencies) - 1, int(0.99 * len(latencies) + 0.999) - 1)]
    print(f"  {'change -> return, 30 ms-1.5 s in, pexpect, us':<48} {statistics.median(latencies):9.1f} {p99:9.1f}")

    # A 5 s wait for a text that never comes: expect's CPU (this process).
    before = resource.getrusage(resource.RUSAGE_SELF)
    try:
        child.expect(rb"NEVER", timeout=5)
    except pexpect.TIMEOUT:
        pass
    after = resource.getrusage(resource.RUSAGE_SELF)
    spent = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    print(f"  {'a 5 s wait, pexpect: client CPU':<48} {spent / 5 * 100:9.3f} %")
    child.sendline("-1")
    child.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
