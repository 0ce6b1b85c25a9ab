"""One golden screen across the front ends, on one demo host and one folder:
Python writes it and Java checks it; Java writes it (the same bytes) and
Python checks it; the file with CRLF line ends passes in both; a file that
differs from the screen fails in both.

    golden_across.py WORK_DIR PYTHON_TEST -- JAVA JVM_AND_JUNIT_ARGS...

PYTHON_TEST is copied into WORK_DIR, so that the pytest plugin keeps its
golden screens in WORK_DIR/__screens__, the folder Java is given too.
"""

import shutil
import socket
import subprocess
import sys
from pathlib import Path

from velnory.demo_host import DemoHost

RUN_SECONDS = 120  # one run of either side; a hung one fails the test


def main(work: Path, python_test: Path, java: list[str]) -> int:
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    test = work / python_test.name
    shutil.copyfile(python_test, test)
    screens = work / "__screens__"
    golden = screens / "sign-on.txt"
    failures: list[str] = []

    with DemoHost(work / "host") as host:
        # The host serves on this computer's own address: its host name's first IPv4 address.
        address = socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET)[0][4][0]
        where = f"{address}:{host.port}"

        def python(*options: str) -> subprocess.CompletedProcess:
            return run([sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-p", "velnory.pytest_plugin", "-q", "-rfE",
                        f"--basetemp={work / 'pytest-tmp'}", f"--velnory-artifacts={work / 'artifacts'}",
                        f"--velnory-host={where}", *options, str(test)], work)

        def junit(*properties: str) -> subprocess.CompletedProcess:
            return run([java[0], f"-Dvelnory.host={where}", f"-Dvelnory.screens={screens}",
                        f"-Dvelnory.artifacts={work / 'junit-artifacts'}", *properties, *java[1:]], work)

        def expect(what: str, done: subprocess.CompletedProcess, passes: bool, said: str = "") -> None:
            if (done.returncode == 0) != passes or said not in done.stdout:
                failures.append(f"{what}: exit {done.returncode}, expected to {'pass' if passes else 'fail'}"
                                f"{f' saying {said!r}' if said else ''}\n{done.stdout}")

        expect("Python writes", python("--velnory-update-screens"), True)
        written = golden.read_bytes() if golden.exists() else b""
        expect("Java checks Python's file", junit(), True)

        shutil.rmtree(screens)
        expect("Java writes", junit("-Dvelnory.updateScreens=true"), True)
        if not golden.exists() or golden.read_bytes() != written:
            failures.append(f"Java wrote other bytes than Python:\n{written!r}\n"
                            f"{golden.read_bytes() if golden.exists() else b'(nothing)'!r}")
        expect("Python checks Java's file", python(), True)

        # A checkout with CRLF line ends (git's autocrlf on Windows) is the same screen to both.
        golden.write_bytes(written.replace(b"\n", b"\r\n"))
        expect("Python checks the file with CRLF line ends", python(), True)
        expect("Java checks the file with CRLF line ends", junit(), True)
        golden.write_bytes(written)

        rows = golden.read_text(encoding="utf-8").split("\n")
        rows[0] += " not on the screen"
        golden.write_text("\n".join(rows), encoding="utf-8")
        expect("Python checks a file that differs", python(), False, "the screen did not match")
        expect("Java checks a file that differs", junit(), False, "expected the screen to match")

    for failure in failures:
        print(failure, end="\n\n")
    return 1 if failures else 0


def run(command: list[str], where: Path) -> subprocess.CompletedProcess:
    done = subprocess.run(command, cwd=where, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=RUN_SECONDS)
    print(f"$ {' '.join(command)}\n{done.stdout}", flush=True)
    return done


if __name__ == "__main__":
    if len(sys.argv) < 5 or sys.argv[3] != "--":
        sys.exit(__doc__)
    sys.exit(main(Path(sys.argv[1]), Path(sys.argv[2]), sys.argv[4:]))
