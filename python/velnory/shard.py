"""Shards: one suite split over several machines or CI jobs.

``--velnory-shard INDEX/COUNT`` (INDEX from 0 to COUNT-1) keeps a share of
the collected tests and deselects the rest. Every test is in exactly one
shard, and the split is the same on every machine that collects the same
tests: it depends on the test ids (and the durations, when given) only,
never on their order or the machine.

``--velnory-durations PATH`` balances the shards by the durations of an
earlier run: PATH is the report data of that run (a file, or a folder of
them, as ``--velnory-report-data`` writes) or a JSON object of test id to
seconds. Every shard must be given the same file. Tests it does not know
count as long as its median test.

Loaded by velnory.pytest_plugin; needs neither the library nor a host.
"""

from __future__ import annotations

import hashlib
import json
import statistics
from pathlib import Path
from typing import Dict, Iterable, List, Mapping, Optional, Tuple

import pytest

from . import report


def parse_shard(text: str) -> Tuple[int, int]:
    """(index, count) of "INDEX/COUNT"; ValueError saying what is wrong."""
    index, slash, count = text.partition("/")
    try:
        i, n = int(index), int(count)
    except ValueError:
        raise ValueError(f"{text!r} is not INDEX/COUNT (such as 0/3)") from None
    if not slash or n < 1 or not 0 <= i < n:
        raise ValueError(f"{text!r}: COUNT must be at least 1 and INDEX from 0 to COUNT-1")
    return i, n


def split(ids: Iterable[str], count: int, durations: Optional[Mapping[str, float]] = None) -> List[List[str]]:
    """The ids in `count` shards, each shard sorted. Longest first, each to
    the shard with the least time so far (the lowest index on a tie), so
    the result depends on the set of ids and their durations alone."""
    durations = durations or {}
    unique = set(ids)
    known = [durations[i] for i in unique if i in durations]
    default = statistics.median(known) if known else 1.0
    weight = {i: float(durations.get(i, default)) for i in unique}
    shards: List[List[str]] = [[] for _ in range(count)]
    loads = [0.0] * count
    for test in sorted(unique, key=lambda i: (-weight[i], i)):
        k = min(range(count), key=lambda s: (loads[s], s))
        shards[k].append(test)
        loads[k] += weight[test]
    return [sorted(s) for s in shards]


def read_durations(path: Path) -> Dict[str, float]:
    """Test id to seconds from report data (a file or a folder of *.json)
    or from a JSON object of id to seconds; ValueError naming the file that
    is neither. A test in several files counts with its longest run."""
    files = sorted(path.glob("*.json")) if path.is_dir() else [path]
    durations: Dict[str, float] = {}
    for file in files:
        try:
            data = json.loads(file.read_text(encoding="utf-8"))
        except (OSError, ValueError) as e:
            raise ValueError(f"cannot read durations from {file}: {e}") from None
        if isinstance(data, dict) and "format" in data:
            tests = report.read_data(file)["tests"]  # its reason when it is not report data
            pairs = [(t.get("id"), t.get("duration")) for t in tests if isinstance(t, dict)]
        elif isinstance(data, dict):
            pairs = list(data.items())
        else:
            raise ValueError(f"{file} is neither velnory report data nor a JSON object of test id to seconds")
        for test, seconds in pairs:
            if isinstance(test, str) and isinstance(seconds, (int, float)) and not isinstance(seconds, bool):
                durations[test] = max(float(seconds), durations.get(test, 0.0))
    return durations


def fingerprint(shards: List[List[str]]) -> str:
    """A short digest of a split: the same on every shard of one run."""
    return hashlib.sha256(json.dumps(shards).encode()).hexdigest()[:12]


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("velnory", "velnory terminal tests")
    group.addoption("--velnory-shard", metavar="INDEX/COUNT",
                    help="run only shard INDEX (0 to COUNT-1) of COUNT, the same split on every machine")
    group.addoption("--velnory-durations", metavar="PATH",
                    help="balance the shards by an earlier run's report data (file or folder) "
                         "or a JSON object of test id to seconds")


_SHARD = pytest.StashKey[Tuple[int, int]]()
_DURATIONS = pytest.StashKey[Dict[str, float]]()
_SUMMARY = pytest.StashKey[str]()
_EMPTY = pytest.StashKey[bool]()  # this shard got none of the tests collected


def pytest_configure(config: pytest.Config) -> None:
    text = config.getoption("velnory_shard", None)
    durations = config.getoption("velnory_durations", None)
    if durations and not text:
        raise pytest.UsageError("--velnory-durations needs --velnory-shard")
    if not text:
        return
    try:
        config.stash[_SHARD] = parse_shard(text)
        config.stash[_DURATIONS] = read_durations(Path(durations)) if durations else {}
    except ValueError as e:
        raise pytest.UsageError(f"--velnory-shard: {e}") from None


@pytest.hookimpl(trylast=True)  # after -k, -m and the other deselections
def pytest_collection_modifyitems(config: pytest.Config, items: List[pytest.Item]) -> None:
    if _SHARD not in config.stash:
        return
    index, count = config.stash[_SHARD]
    shards = split((item.nodeid for item in items), count, config.stash[_DURATIONS])
    mine = set(shards[index])
    kept = [item for item in items if item.nodeid in mine]
    dropped = [item for item in items if item.nodeid not in mine]
    if dropped:
        config.hook.pytest_deselected(items=dropped)
    items[:] = kept
    config.stash[_EMPTY] = not kept and bool(dropped)
    if hasattr(config, "workeroutput"):  # an xdist worker: tell the controller
        config.workeroutput["velnory_shard_empty"] = config.stash[_EMPTY]
    config.stash[_SUMMARY] = (f"velnory shard {index}/{count}: {len(kept)} of {len(kept) + len(dropped)} tests, "
                              f"split {fingerprint(shards)}")


def pytest_report_collectionfinish(config: pytest.Config) -> Optional[str]:
    return config.stash.get(_SUMMARY, None)


@pytest.hookimpl(optionalhook=True)
def pytest_testnodedown(node, error) -> None:
    if (getattr(node, "workeroutput", None) or {}).get("velnory_shard_empty"):
        node.config.stash[_EMPTY] = True


def pytest_sessionfinish(session: pytest.Session, exitstatus: int) -> None:
    # More shards than tests leave some empty: that shard has nothing to
    # do, which is no failure of the run (under xdist either).
    if session.config.stash.get(_EMPTY, False) and exitstatus == pytest.ExitCode.NO_TESTS_COLLECTED:
        session.exitstatus = pytest.ExitCode.OK
