"""The Python row of the benchmark: Terminal.text() of a 24 x 80 screen
against C's vel_get_text, in one run, on one host (the benchmark's host,
whose getText answers at once), taking turns, both clients on one CPU and
the host on the others.

    python3 bench/python_text.py BUILD-DIR [--quick] [--cpu N | --no-pin] [--rounds N] [--calls N]

scripts/bench.sh runs it after the benchmark (a Release build, a private
network namespace), with the same arguments. Prints each side's median nanoseconds per call and the ratio
against its goal (<= 1.25 x C); exit status 1 when the goal is not met.
"""

import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time
from pathlib import Path

GOAL = 1.25


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("", 0))
        return s.getsockname()[1]


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls", type=int, default=20000)
    parser.add_argument("--quick", action="store_true", help="2 rounds of 5000 calls")
    parser.add_argument("--cpu", type=int, default=os.cpu_count() - 1,
                        help="the CPU both clients run on, the host kept off it (default: the last)")
    parser.add_argument("--no-pin", action="store_true", help="run anywhere")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.calls = 2, 5000
    build = args.build.resolve()
    sys.path.insert(0, str(build / "python" / "package"))
    os.environ.setdefault("VELNORY_LIBRARY", str(build / "lib" / "libvelnoryc.so"))
    import velnory

    port = free_port()
    java = shutil.which("java") or "java"
    host = subprocess.Popen([java, "-Xms64m", "-Xmx64m", f"-Djava.library.path={build / 'lib'}",
                             "-cp", str(build / "lib" / "velnory-bench-host.jar"), "velnory.bench.BenchHost", str(port)],
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
                            preexec_fn=None if args.no_pin else
                            lambda: os.sched_setaffinity(0, set(range(os.cpu_count())) - {args.cpu}))
    if not args.no_pin:
        os.sched_setaffinity(0, {args.cpu})  # the C side, a child, runs there too
    try:
        deadline = time.monotonic() + 30
        while True:
            try:
                with velnory.Terminal(port, connect_timeout=1) as probe:
                    probe.can_input()
                break
            except velnory.Error:
                if time.monotonic() > deadline or host.poll() is not None:
                    print("python_text: the benchmark host did not serve", file=sys.stderr)
                    return 2
                time.sleep(0.1)
        c_runs, py_runs = [], []
        batches = 5
        for _ in range(args.rounds):
            out = subprocess.run([str(build / "bin" / "velnory_bench_text"), str(port), str(batches), str(args.calls)],
                                 capture_output=True, text=True, timeout=300, check=True).stdout
            c_runs += [float(x) for x in out.split()]
            with velnory.Terminal(port) as t:
                text = t.text
                for _ in range(args.calls // 4 + 100):
                    text(1, 1, 24, 80)
                assert len(text(1, 1, 24, 80)) >= 1920
                for _ in range(batches):
                    start = time.perf_counter_ns()
                    for _ in range(args.calls):
                        text(1, 1, 24, 80)
                    py_runs.append((time.perf_counter_ns() - start) / args.calls)
    finally:
        host.stdin.write(b"quit\n")
        host.stdin.close()
        try:
            host.wait(15)
        except subprocess.TimeoutExpired:
            host.kill()
    c, py = statistics.median(c_runs), statistics.median(py_runs)
    ratio = py / c
    print(f"{'row':40} {'median ns/call':>15} {'min':>9} {'max':>9}")
    print(f"{'C vel_get_text 24x80':40} {c:15.0f} {min(c_runs):9.0f} {max(c_runs):9.0f}")
    print(f"{'Python Terminal.text(1, 1, 24, 80)':40} {py:15.0f} {min(py_runs):9.0f} {max(py_runs):9.0f}")
    met = ratio <= GOAL
    print(f"Python / C: {ratio:.2f} x (goal <= {GOAL} x): {'met' if met else 'NOT MET'}")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
