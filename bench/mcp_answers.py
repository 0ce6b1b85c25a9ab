"""The agents' row of the benchmark: the characters `velterm mcp` gives an
agent per step, whole screens (full: true) against the changes since the
screen the agent has, over two sessions: sign-on, lookup and sign-off on
the demo host, and an edit in vim on the vt host (when the build has it and
vim is installed). The goal: the changes at most a quarter of the whole
screens. Each session runs once each way, against a host of its own.

    python3 bench/mcp_answers.py BUILD-DIR [--quick] [...]

scripts/bench.sh runs it after the benchmark (a private network namespace).
Other arguments of the benchmark are taken and ignored. Exit status 1 when
the goal is not met, 2 when it could not run.
"""

import json
import os
import pathlib
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GOAL = 0.25
ANSWER_S = 30


class Mcp:
    """One `velterm mcp`, spoken to one line at a time."""

    def __init__(self, velterm, port):
        self.proc = subprocess.Popen([velterm, "mcp", "--port", str(port)], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.buffer, self.next_id = b"", 0
        self.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                    "clientInfo": {"name": "bench", "version": "1"}})

    def request(self, method, params):
        self.next_id += 1
        self.proc.stdin.write(json.dumps({"jsonrpc": "2.0", "id": self.next_id, "method": method,
                                          "params": params}).encode() + b"\n")
        self.proc.stdin.flush()
        deadline = time.monotonic() + ANSWER_S
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise RuntimeError(f"no answer to {method} within {ANSWER_S} s")
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise RuntimeError("velterm mcp ended")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)["result"]

    def step(self, tool, **arguments):
        """The characters of the answer's text block, what the agent reads."""
        result = self.request("tools/call", {"name": tool, "arguments": arguments})
        if result["isError"]:
            raise RuntimeError(f"{tool} {arguments}: {result['content'][0]['text'][:300]}")
        return len(result["content"][0]["text"])

    def close(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Host:
    """A host on a free port (its --port-file), stopped with SIGINT."""

    def __init__(self, build, command):
        self.dir = tempfile.TemporaryDirectory()
        port_file = pathlib.Path(self.dir.name, "port")
        self.proc = subprocess.Popen([command[0], "--port", "0", "--port-file", str(port_file), *command[1:]],
                                     cwd=self.dir.name, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        velterm = str(build / "bin" / "velterm")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if port_file.exists() and port_file.read_text().strip():
                self.port = port_file.read_text().strip()
                if subprocess.run([velterm, "--port", self.port, "can-input"], capture_output=True).returncode <= 1:
                    return
            time.sleep(0.1)
        self.stop()
        raise RuntimeError(f"{command[0]} did not serve within 30 s")

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.dir.cleanup()


def lookup(mcp, full):
    extra = {"full": True} if full else {}
    steps = [("wait_for", {"text": "Sign On"}),
             ("type", {"text": "bench", "row": 6, "col": 53, "clear": True}),
             ("type", {"text": "bench-pw", "row": 7, "col": 53, "clear": True, "secret": True}),
             ("press", {"keys": "[enter]"}), ("wait_for", {"text": "Main Menu"}),
             ("press", {"keys": "1[enter]"}), ("wait_for", {"text": "Customer Lookup"}),
             ("type", {"text": "100003", "clear": True}), ("press", {"keys": "[enter]"}),
             ("wait_for", {"text": "Customer 100003 found."}),
             ("press", {"keys": "[pf3]"}), ("wait_for", {"text": "Main Menu"}),
             ("press", {"keys": "2[enter]"}), ("wait_for", {"text": "Sign On"})]
    return [mcp.step(tool, **args, **extra) for tool, args in steps]


def vim(mcp, full):
    extra = {"full": True} if full else {}
    steps = [("wait_for", {"text": "line 1:"}), ("press", {"keys": "5G"}), ("press", {"keys": "o"}),
             ("press", {"keys": "An agent's line, typed in vim."}), ("press", {"keys": "[esc]"}),
             ("press", {"keys": "[ctrl-f]"}), ("press", {"keys": "/line 40[enter]"}), ("press", {"keys": "dd"}),
             ("press", {"keys": "gg"}), ("press", {"keys": "u"}), ("press", {"keys": ":w[enter]"}),
             ("wait_for", {"text": "written"})]
    counts = []
    for tool, args in steps:
        counts.append(mcp.step(tool, **args, **extra))
        if tool == "press":  # vim redraws as it likes: the answer after it is the step's
            counts[-1] += mcp.step("wait_for", settled=True, quiet_ms=200, **extra)
    return counts


def measure(build, command, session, setup=None):
    """(full, changes) characters per step of `session`, each on a host of its own."""
    out = []
    for full in (True, False):
        host = Host(build, command(setup() if setup else None))
        try:
            mcp = Mcp(str(build / "bin" / "velterm"), host.port)
            try:
                out.append(session(mcp, full))
            finally:
                mcp.close()
        finally:
            host.stop()
    return out


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    build = pathlib.Path(args[0]).resolve()
    rows = []
    try:
        demo = build / "bin" / "velnory-demo-host"
        rows.append(("sign-on, lookup, sign-off (demo host)",
                     measure(build, lambda _: [str(demo), "--user", "bench", "--password", "bench-pw",
                                               "--delay", "50"], lookup)))
        vt_host = build / "bin" / "velnory-vt-host"
        if vt_host.exists() and shutil.which("vim"):
            scratch = tempfile.TemporaryDirectory()

            def text_file():
                path = pathlib.Path(scratch.name, f"text-{time.monotonic_ns()}.txt")
                path.write_text("".join(f"line {n}: some text of the file\n" for n in range(1, 101)))
                return str(path)

            rows.append(("an edit in vim (vt host)",
                         measure(build, lambda path: [str(vt_host), "--", "vim", "-u", "NONE", "-N", "-n", "-i",
                                                      "NONE", path], vim, text_file)))
        else:
            print("mcp answers: no vt host or no vim in this build: the vim row is left out")
    except (RuntimeError, OSError) as e:
        print(f"mcp answers: could not run: {e}", file=sys.stderr)
        return 2
    status = 0
    print(f"{'velterm mcp, characters per step':48} {'steps':>5} {'full':>7} {'changes':>8} {'ratio':>6}  goal")
    for name, (full, changes) in rows:
        ratio = sum(changes) / sum(full)
        met = ratio <= GOAL
        status |= 0 if met else 1
        print(f"{name:48} {len(full):5} {sum(full) / len(full):7.0f} {sum(changes) / len(changes):8.0f} "
              f"{ratio:6.3f}  <= {GOAL} {'met' if met else 'NOT MET'}")
    return status


if __name__ == "__main__":
    sys.exit(main())
