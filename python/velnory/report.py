"""Report data of test runs, and the one HTML report made from it.

Each test process writes one data file (``write_data``): JSON, with the
machine, the worker and one record per test (its id, outcome, duration,
first failure line, and the last screen and artifact paths of each
terminal it used). Any number of such files, from any number of processes
and machines, make one report::

    python3 -m velnory.report merge DIR... --output report.html

Artifact paths in a record are relative to the artifacts folder. A data
file may say where that folder is, relative to the file's own directory
(``"artifacts"``), so the two can be copied around together; the report's
links are made relative to the report, so it opens from ``file://``.

This module needs neither the library nor pytest.
"""

from __future__ import annotations

import argparse
import html
import json
import os
import re
import socket
import sys
import uuid
from collections.abc import Iterable, Sequence
from pathlib import Path
from typing import Optional, Union

from ._files import write_private

FORMAT = "velnory-report-data"
VERSION = 1
OUTCOMES = ("failed", "error", "passed", "skipped")  # the report's order: failures first
ARTIFACT_KINDS = ("text", "html", "trace", "trace_html")

PathLike = Union[str, os.PathLike]


# ---- records -------------------------------------------------------------

def record_terminal(name: str, screen: str, artifacts: Optional[dict] = None) -> dict:
    """One terminal of a test: its name, last screen (plain text) and
    artifact paths by kind ("text", "html", "trace", "trace_html")."""
    return {"name": name, "screen": screen, "artifacts": dict(artifacts or {})}


def record_test(id: str, outcome: str, duration: float, message: Optional[str] = None,
                terminals: Sequence[dict] = ()) -> dict:
    """One test: `outcome` one of passed, failed, skipped, error."""
    if outcome not in OUTCOMES:
        raise ValueError(f"unknown outcome {outcome!r}; one of {', '.join(OUTCOMES)}")
    return {"id": id, "outcome": outcome, "duration": float(duration), "message": message,
            "terminals": list(terminals)}


def new_data(worker: str = "main", machine: Optional[str] = None,
             artifacts: Optional[str] = None) -> dict:
    """The data of one process, with no tests yet. `artifacts`: where the
    artifacts folder is, relative to the directory the data will be written to."""
    data = {"format": FORMAT, "version": VERSION, "machine": machine or socket.gethostname(),
            "worker": worker, "tests": []}
    if artifacts is not None:
        data["artifacts"] = artifacts
    return data


# ---- files -----------------------------------------------------------------

def write_data(directory: PathLike, data: dict) -> Path:
    """Writes `data` to a new file of its own in `directory` (made if
    missing) and returns its path. The file appears whole or not at all."""
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    stem = re.sub(r"[^A-Za-z0-9._-]", "_", f"{data.get('machine', 'machine')}-{data.get('worker', 'main')}")
    path = directory / f"{stem}-{os.getpid()}-{uuid.uuid4().hex[:12]}.json"
    partial = path.with_suffix(".json.partial")
    write_private(partial, json.dumps(data, ensure_ascii=False, indent=1))
    os.replace(partial, path)
    return path


def read_data(path: PathLike) -> dict:
    """The data in one file; ValueError when it is not report data of a
    version this module reads. Sets ``"source"`` to the file's path."""
    path = Path(path)
    try:
        data = json.loads(path.read_text(encoding="utf-8"))
    except (OSError, UnicodeDecodeError, json.JSONDecodeError) as e:
        raise ValueError(f"{path}: not report data: {e}") from None
    if not isinstance(data, dict) or data.get("format") != FORMAT:
        raise ValueError(f"{path}: not report data (no \"format\": \"{FORMAT}\")")
    if data.get("version") != VERSION:
        raise ValueError(f"{path}: report data of version {data.get('version')!r}; this reads {VERSION}")
    if not isinstance(data.get("tests"), list):
        raise ValueError(f"{path}: report data without a list of tests")
    problem = _problem(data)
    if problem:
        raise ValueError(f"{path}: {problem}")
    data["source"] = str(path)
    return data


# What each member of report data must be: the report takes a data file as
# outside input (it came from another machine), so a member of the wrong
# type is named, never met later as a traceback.
def _text(v):
    return isinstance(v, str)


def _text_or_none(v):
    return v is None or isinstance(v, str)


def _number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


_DATA_MEMBERS = {"machine": (_text, "a text"), "worker": (_text, "a text"),
                 "artifacts": (_text_or_none, "a text or null")}
_TEST_MEMBERS = {"id": (_text, "a text"), "machine": (_text, "a text"), "worker": (_text, "a text"), "outcome": (lambda v: v in OUTCOMES, f"one of {', '.join(OUTCOMES)}"),
                 "duration": (_number, "a number"), "message": (_text_or_none, "a text or null"),
                 "terminals": (lambda v: isinstance(v, list), "a list"),
                 "attempts": (lambda v: isinstance(v, list), "a list"),
                 "flaky": (lambda v: isinstance(v, bool), "true or false")}
_TERMINAL_MEMBERS = {"name": (_text, "a text"), "screen": (_text_or_none, "a text or null"),
                     "artifacts": (lambda v: v is None or (isinstance(v, dict) and all(
                         isinstance(k, str) and _text_or_none(p) for k, p in v.items())),
                                   "an object of texts")}


def _members(record: dict, members: dict, where: str) -> Optional[str]:
    for key, (valid, kind) in members.items():
        if key in record and not valid(record[key]):
            return f"{where}{key}: {record[key]!r:.60} is not {kind}"
    return None


def _problem(data: dict) -> Optional[str]:
    """The first member of `data` of the wrong type, named, or None."""
    problem = _members(data, _DATA_MEMBERS, "")
    for n, test in enumerate(data["tests"]):
        if problem:
            break
        where = f"tests[{n}]."
        if not isinstance(test, dict):
            return f"tests[{n}]: not an object"
        problem = _members(test, _TEST_MEMBERS, where)
        for k, attempt in enumerate(test.get("attempts") or []):
            if problem:
                break
            problem = (f"{where}attempts[{k}]: not an object" if not isinstance(attempt, dict)
                       else _members(attempt, _TEST_MEMBERS, f"{where}attempts[{k}]."))
        for k, terminal in enumerate(test.get("terminals") or []):
            if problem:
                break
            problem = (f"{where}terminals[{k}]: not an object" if not isinstance(terminal, dict)
                       else _members(terminal, _TERMINAL_MEMBERS, f"{where}terminals[{k}]."))
    return problem


def collect(paths: Iterable[PathLike]) -> list[dict]:
    """The data of every ``*.json`` file in each directory (or of each file)
    given, in a stable order."""
    found = []
    for p in map(Path, paths):
        if p.is_dir():
            found.extend(read_data(f) for f in sorted(p.glob("*.json")))
        elif p.exists():
            found.append(read_data(p))
        else:
            raise ValueError(f"{p}: no such file or directory")
    return found


# ---- the report -------------------------------------------------------------

def merged_tests(datas: Iterable[dict], report_dir: Optional[PathLike] = None,
                 artifacts: Optional[PathLike] = None) -> list[dict]:
    """Every test of every data, failures first (then by id), each with
    ``"machine"`` and ``"worker"`` from its data and its artifact paths
    turned into links relative to `report_dir`. The artifacts folder is
    `artifacts` when given, else the one the data names, else
    ``velnory-artifacts`` beside the report."""
    report_dir = Path(report_dir or ".").resolve()
    tests = []
    for data in datas:
        base = _artifacts_dir(data, report_dir, artifacts)
        for test in data["tests"]:
            # A test run on a remote worker names that worker's machine itself.
            test = dict(test, machine=test.get("machine") or data.get("machine", ""),
                        worker=test.get("worker") or data.get("worker", ""))
            test["terminals"] = [_linked(t, base, report_dir) for t in test.get("terminals") or []]
            tests.append(test)
    order = {outcome: i for i, outcome in enumerate(OUTCOMES)}
    tests.sort(key=lambda t: (order.get(t.get("outcome"), len(order)), t.get("id", "")))
    return tests


def _artifacts_dir(data: dict, report_dir: Path, artifacts: Optional[PathLike]) -> Path:
    if artifacts is not None:
        return Path(artifacts).resolve()
    named = data.get("artifacts")
    if named is not None and data.get("source"):
        return (Path(data["source"]).parent / named).resolve()
    return report_dir / "velnory-artifacts"


def _linked(terminal: dict, base: Path, report_dir: Path) -> dict:
    """The terminal with links to its artifacts; a path that leaves the
    artifacts folder (an absolute one, "..", a link out of it) gets none."""
    links = {}
    for kind, path in (terminal.get("artifacts") or {}).items():
        target = (base / path).resolve() if path else None
        if target is not None and base in target.parents:
            links[kind] = _link(target, report_dir)
    return dict(terminal, links=links)


def _link(target: Path, report_dir: Path) -> str:
    relative = Path(os.path.relpath(target, report_dir))
    return "/".join(_quote(part) for part in relative.parts)


def _quote(part: str) -> str:
    from urllib.parse import quote
    return quote(part, safe="")


# Control characters shown as their visible pictures, so a host's escape
# sequence shows as what it is.
_CONTROLS = {c: 0x2400 + c for c in range(0x20) if c != 0x0A}
_CONTROLS[0x7F] = 0x2421


def _screen(text: str) -> str:
    return html.escape(text.translate(_CONTROLS))


def render_html(datas: Sequence[dict], report_dir: Optional[PathLike] = None,
                artifacts: Optional[PathLike] = None, title: str = "velnory test report") -> str:
    """The report of `datas` as one self-contained HTML page."""
    tests = merged_tests(datas, report_dir, artifacts)
    counts = {o: sum(1 for t in tests if t.get("outcome") == o) for o in OUTCOMES}
    machines = sorted({f"{d.get('machine', '')}/{d.get('worker', '')}" for d in datas})
    total = sum(float(t.get("duration") or 0) for t in tests)
    out = [f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>{html.escape(title)}</title>
<style>
body{{font-family:system-ui,sans-serif;margin:1.5em;color:#222}}
table.summary td{{padding:0 1em 0 0}}
.test{{border:1px solid #ccc;border-left-width:6px;margin:.6em 0;padding:.3em .8em}}
.test.failed,.test.error{{border-left-color:#c62828}} .test.passed{{border-left-color:#2e7d32}}
.test.skipped{{border-left-color:#9e9e9e}}
.outcome{{font-weight:bold;text-transform:uppercase;margin-right:.8em}}
.failed .outcome,.error .outcome{{color:#c62828}} .passed .outcome{{color:#2e7d32}}
.id{{font-family:monospace}} .meta{{color:#666;font-size:90%}}
.message{{white-space:pre-wrap;font-family:monospace;color:#c62828}} .skipped .message{{color:#666}}
pre.screen{{background:#111;color:#ddd;padding:.4em;display:inline-block;line-height:1.2;margin:.3em 0}}
.links a{{margin-right:1em}}
.flaky-mark{{background:#f9a825;color:#222;padding:0 .4em;margin-right:.8em;border-radius:3px}}
.attempts{{color:#666;font-size:90%;margin:.2em 0}}
</style></head><body>
<h1>{html.escape(title)}</h1>
<table class="summary"><tr>"""]
    for o in OUTCOMES:
        out.append(f'<td class="count-{o}">{o}: <b>{counts[o]}</b></td>')
    flaky = sum(1 for t in tests if t.get("flaky"))
    if flaky:
        out.append(f'<td class="count-flaky">flaky: <b>{flaky}</b></td>')
    out.append(f"</tr></table>\n<p class=\"meta\">{len(tests)} tests, {total:.2f} s in all, from "
               f"{len(datas)} data files ({html.escape(', '.join(machines))})</p>\n")
    for n, test in enumerate(tests):
        outcome = html.escape(str(test.get("outcome", "")))
        flaky = " flaky" if test.get("flaky") else ""
        out.append(f'<div class="test {outcome}{flaky}" id="test-{n}">'
                   f'<div><span class="outcome">{outcome}</span>'
                   f'{"<span class=flaky-mark>flaky</span>" if flaky else ""}'
                   f'<span class="id">{html.escape(test.get("id", ""))}</span></div>'
                   f'<div class="meta">{float(test.get("duration") or 0):.3f} s on '
                   f'{html.escape(test["machine"])} ({html.escape(test["worker"])})</div>')
        attempts = test.get("attempts") or []
        if attempts:
            out.append(f'<ol class="attempts" title="attempts before the last of {len(attempts) + 1}">' + "".join(
                f'<li>{html.escape(str(a.get("outcome", "")))}: {_screen(a.get("message") or "")}</li>'
                for a in attempts) + "</ol>")
        if test.get("message"):
            out.append(f'<div class="message">{_screen(test["message"])}</div>')
        for t in test["terminals"]:
            out.append(f'<details class="terminal"{" open" if outcome in ("failed", "error") else ""}>'
                       f'<summary>{html.escape(t.get("name", ""))}</summary>'
                       f'<pre class="screen">{_screen(t.get("screen") or "")}</pre>')
            links = t["links"]
            if links:
                names = {"text": "text snapshot", "html": "HTML snapshot", "trace": "trace",
                         "trace_html": "trace page"}
                out.append('<div class="links">' + "".join(
                    f'<a class="{html.escape(kind)}" href="{html.escape(href)}">{names.get(kind, html.escape(kind))}</a>'
                    for kind, href in links.items()) + "</div>")
            out.append("</details>")
        out.append("</div>\n")
    out.append("</body></html>\n")
    return "".join(out)


def write_report(datas: Sequence[dict], output: PathLike, artifacts: Optional[PathLike] = None,
                 title: str = "velnory test report") -> Path:
    """Renders `datas` into the file `output` (its directory made if missing)."""
    output = Path(output)
    output.parent.mkdir(parents=True, exist_ok=True)
    write_private(output, render_html(datas, output.parent, artifacts, title))
    return output


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m velnory.report",
                                     description="Makes the one HTML report of test runs from their report data.")
    commands = parser.add_subparsers(dest="command", required=True)
    merge = commands.add_parser("merge", help="merge report data files into one HTML report")
    merge.add_argument("paths", nargs="+", metavar="DIR", help="directories of report data files (or files)")
    merge.add_argument("--output", "-o", required=True, metavar="FILE", help="the HTML report to write")
    merge.add_argument("--artifacts", metavar="DIR",
                       help="the artifacts folder the paths are relative to (default: as the data says, "
                            "else velnory-artifacts beside the report)")
    merge.add_argument("--title", default="velnory test report")
    args = parser.parse_args(argv)
    try:
        datas = collect(args.paths)
    except ValueError as e:
        print(f"velnory.report: {e}", file=sys.stderr)
        return 2
    if not datas:
        print(f"velnory.report: no report data in {', '.join(args.paths)}", file=sys.stderr)
        return 2
    out = write_report(datas, args.output, args.artifacts, args.title)
    tests = sum(len(d["tests"]) for d in datas)
    print(f"{out}: {tests} tests from {len(datas)} data files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
