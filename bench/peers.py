"""The peers rows: the same three tasks on real programs (a dialog form, a
vim edit, 100 shell commands with their output checked) driven by velnory
from C (bench/peers.c) and from Python against velnory-vt-host, by tmux
send-keys with capture-pane polling, and by pexpect with pyte. Each tool
drives a shell of its own on a 24 x 80 terminal (TERM=xterm-256color) and
starts each task's program from it; every task's texts are its run's own.

    python3 bench/peers.py BUILD [--runs N] [--flake-runs N] [--quick]

Rows per tool and task: wall time per task and per step (median, p99) over
--runs runs, then a flake run of --flake-runs (200) runs of each task: the
number of runs that read a wrong or half-drawn screen (a step's text did
not come within 10 s, or the task's result was wrong). It prints figures;
it judges nothing. scripts/bench.sh runs it.
"""

from __future__ import annotations

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

WAIT_S = 10.0
POLL_S = 0.010  # tmux's capture-pane polls as often as velnory's C looks
ROWS, COLS = 24, 80
PROMPT = "peers> "  # every tool's shell has it (PS1)
SHELL = ["bash", "--norc", "--noprofile"]
FORM = ("ans=$(dialog --stdout --form Who 12 50 3 Name: 1 1 '' 1 10 20 0 City: 2 1 '' 2 10 20 0); "
        "echo \"form=<${ans//$'\\n'/|}>\"")


class Flake(Exception):
    pass


# ---- the tasks, over a driver: type(text), key(name), wait(text) -----------

def task_shell(d, run, _dir):
    base = 10000000 * (run + 1)
    for i in range(100):
        with d.step():
            d.type(f"echo $(({base}+7*{i}+3))")
            d.key("enter")
            d.wait(str(base + 7 * i + 3))


def task_vim(d, run, directory):
    with d.step():
        d.type(f"vim -u NONE -N peer{run}.txt")
        d.key("enter")
        d.wait(f'"peer{run}.txt"')
    with d.step():
        d.type(f"ihello peer {run}")
        d.key("esc")
        d.wait(f"hello peer {run}")
    with d.step():
        d.type(":wq")
        d.key("enter")
        d.wait(PROMPT)
    path = Path(directory) / f"peer{run}.txt"
    if not path.exists() or path.read_text() != f"hello peer {run}\n":
        raise Flake("the file does not hold what was typed")


def task_form(d, run, _dir):
    with d.step():
        d.type(FORM)
        d.key("enter")
        d.wait("City:")
        d.ready()
    with d.step():
        d.type(f"Grace{run}")
        d.key("down")
        d.type(f"Oslo{run}")
    with d.step():
        d.key("enter")
        d.wait(f"form=<Grace{run}|Oslo{run}>")


TASKS = {"form": task_form, "vim": task_vim, "shell": task_shell}


class Driver:
    def __init__(self):
        self.steps = []

    def step(self):
        driver = self

        class Step:
            def __enter__(self):
                self.start = time.perf_counter()

            def __exit__(self, kind, *_):
                if kind is None:
                    driver.steps.append((time.perf_counter() - self.start) * 1e6)

        return Step()

    def ready(self):
        """What the tool offers to know the program takes input (velnory: canInput)."""


# ---- velnory from Python ------------------------------------------------------

class VelnoryPython(Driver):
    KEYS = {"enter": "[enter]", "esc": "[esc]", "down": "[down]"}

    def __init__(self, terminal, host_waits):
        super().__init__()
        self.t = terminal
        if host_waits:
            self.t.set_host_waits(2000)

    def type(self, text):
        self.t.press(text.replace("[", "[["))

    def key(self, name):
        self.t.press(self.KEYS[name])

    def wait(self, text):
        from velnory import Timeout
        try:
            self.t.wait_for(text, timeout=WAIT_S)
        except Timeout as e:
            raise Flake(str(e)) from None

    def ready(self):
        self.t.wait_input(timeout=WAIT_S)


# ---- tmux send-keys and capture-pane --------------------------------------------

class Tmux(Driver):
    KEYS = {"enter": "Enter", "esc": "Escape", "down": "Down"}

    def __init__(self, socket):
        super().__init__()
        self.base = ["tmux", "-S", socket]

    def type(self, text):
        subprocess.run(self.base + ["send-keys", "-t", "p", "-l", text], check=True)

    def key(self, name):
        subprocess.run(self.base + ["send-keys", "-t", "p", self.KEYS[name]], check=True)

    def wait(self, text):
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            shown = subprocess.run(self.base + ["capture-pane", "-p", "-t", "p"], capture_output=True,
                                   text=True).stdout
            if text in shown:
                return
            time.sleep(POLL_S)
        raise Flake(f"{text!r} did not show")


# ---- pexpect with pyte -------------------------------------------------------------

class Pexpect(Driver):
    def __init__(self, child):
        super().__init__()
        import pyte

        class Screen(pyte.Screen):
            # pyte 0.8 fails on a private SGR (vim's CSI ? 4 m); a user of it ignores those.
            def select_graphic_rendition(self, *attrs, private=False):
                if not private:
                    super().select_graphic_rendition(*attrs)

        self.child = child
        self.screen = Screen(COLS, ROWS)
        self.stream = pyte.ByteStream(self.screen)
        self.app_cursor = False  # pyte does not track DECCKM: followed here

    def type(self, text):
        self.child.send(text)

    def key(self, name):
        if name == "down":
            self.child.send("\x1bOB" if self.app_cursor else "\x1b[B")
        else:
            self.child.send({"enter": "\r", "esc": "\x1b"}[name])

    def wait(self, text, quiet=None):
        """Until the text shows; with `quiet`, until no output came for that long."""
        import pexpect
        deadline = time.monotonic() + WAIT_S
        while True:
            if text is not None and any(text in line for line in self.screen.display):
                return
            left = deadline - time.monotonic()
            if left <= 0:
                raise Flake(f"{text!r} did not show")
            try:
                data = self.child.read_nonblocking(65536, timeout=min(left, quiet) if quiet else left)
            except pexpect.TIMEOUT:
                if quiet:
                    return
                continue
            for mode in re.findall(rb"\x1b\[\?1([hl])", data):
                self.app_cursor = mode == b"h"
            self.stream.feed(data)

    def ready(self):
        # pexpect's way to know a program reads its keys: its output has
        # been quiet a while (as long as velnory's canInput asks).
        self.wait(None, quiet=0.05)


# ---- runs ------------------------------------------------------------------------

def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, max(0, int(p * len(values) + 0.999) - 1))]


def measure(name, make_driver, runs, flake_runs, directory, counter):
    for task, body in TASKS.items():
        times, steps, flakes, why = [], [], 0, ""
        for phase, count in (("time", runs), ("flake", flake_runs)):
            for _ in range(count):
                d = make_driver()
                run = next(counter)
                start = time.perf_counter()
                try:
                    body(d, run, directory)
                except Flake as e:
                    flakes += phase == "flake"
                    why = why or str(e)
                    continue
                if phase == "time":
                    times.append((time.perf_counter() - start) * 1e6)
                    steps.extend(d.steps)
        row(name, task, times, steps, flakes, flake_runs, why)


def row(name, task, times, steps, flakes, flake_runs, why=""):
    if not times:
        print(f"  {name:<28} {task:<6} no run completed: {why[:100]}")
        return
    print(f"  {name:<28} {task:<6} task {statistics.median(times) / 1000:9.1f} {pct(times, 0.99) / 1000:9.1f} ms"
          f"   step {statistics.median(steps) / 1000:8.2f} {pct(steps, 0.99) / 1000:8.2f} ms"
          f"   flakes {flakes}/{flake_runs}" + (f" ({why[:80]})" if flakes else ""), flush=True)


def c_rows(build, port, runs, flake_runs, directory, host_waits, counter):
    name = "velnory C" + (" (host waits)" if host_waits else "")
    for task in TASKS:
        first = next(counter) * 1000
        out = subprocess.run([str(build / "bin" / "velnory_bench_peers"), str(port), task, str(runs + flake_runs),
                              str(first), directory, "1" if host_waits else "0"],
                             capture_output=True, text=True, timeout=3600).stdout.splitlines()
        # The first `runs` runs are timed, the rest counted for flakes.
        times, steps, flakes, done = [], [], 0, 0
        run_steps = []
        for line in out:
            kind, _, rest = line.partition(" ")
            if kind == "step":
                run_steps.append(float(rest))
            elif kind in ("task", "flake"):
                if done < runs and kind == "task":
                    times.append(float(rest))
                    steps.extend(run_steps)
                elif done >= runs and kind == "flake":
                    flakes += 1
                run_steps = []
                done += 1
        row(name, task, times, steps, flakes, flake_runs)


def main() -> int:
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    build = Path(args[0]).resolve()
    quick = "--quick" in args
    runs = 5 if quick else 20
    flake_runs = 10 if quick else 200
    for i, a in enumerate(args):
        if a == "--runs":
            runs = int(args[i + 1])
        if a == "--flake-runs":
            flake_runs = int(args[i + 1])
    sys.path.insert(0, str(build / "python" / "package"))
    os.environ.setdefault("VELNORY_LIBRARY", str(build / "lib" / "libvelnoryc.so"))
    import itertools
    counter = itertools.count(1)
    work = Path(tempfile.mkdtemp(prefix="velnory-peers."))
    os.environ["PS1"] = PROMPT
    os.environ.pop("LD_PRELOAD", None)
    env = dict(os.environ, TERM="xterm-256color")
    print(f"peers: {runs} timed runs and {flake_runs} flake runs per tool and task (median, p99)")
    try:
        from velnory import Terminal
        from velnory.hosts import CommandHost
        vt = str(build / "bin" / "velnory-vt-host")
        for tool in ("velnory", "tmux", "pexpect"):
            directory = work / tool
            directory.mkdir()
            os.chdir(directory)
            if tool == "velnory":
                with CommandHost([vt, "--port", "{port}", "--linger", "600000", "--", "sh", "-c",
                                  'cd "$0" && exec "$@"', str(directory), *SHELL], work / "host") as host:
                    for host_waits in (False, True):
                        c_rows(build, host.port, runs, flake_runs, str(directory), host_waits, counter)
                        with Terminal(host.port) as t:
                            name = "velnory Python" + (" (host waits)" if host_waits else "")
                            measure(name, lambda: VelnoryPython(t, host_waits), runs, flake_runs, str(directory),
                                    counter)
            elif tool == "tmux":
                if not shutil.which("tmux"):
                    print("  tmux: not installed, no rows")
                    continue
                socket = str(work / "tmux.sock")
                subprocess.run(["tmux", "-S", socket, "new-session", "-d", "-s", "p", "-x", str(COLS), "-y",
                                str(ROWS), "-c", str(directory), *SHELL], check=True, env=env)
                try:
                    measure("tmux send-keys/capture-pane", lambda: Tmux(socket), runs, flake_runs, str(directory),
                            counter)
                finally:
                    subprocess.run(["tmux", "-S", socket, "kill-server"], check=False)
            else:
                try:
                    import pexpect  # noqa: F401
                    import pyte  # noqa: F401
                except ImportError:
                    print("  pexpect+pyte: not installed (python3-pexpect, python3-pyte), no rows")
                    continue
                import pexpect
                child = pexpect.spawn(SHELL[0], SHELL[1:], dimensions=(ROWS, COLS), env=env, cwd=str(directory))
                child.delaybeforesend = None
                try:
                    shared = Pexpect(child)
                    def make():
                        shared.steps = []
                        return shared
                    measure("pexpect+pyte", make, runs, flake_runs, str(directory), counter)
                finally:
                    child.close(force=True)
    finally:
        os.chdir("/")
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
