"""Shards: the split itself, the durations it balances by, and the plugin
option on inner suites (with and without pytest-xdist)."""

import json
import random

import pytest

from velnory import report
from velnory.shard import parse_shard, read_durations, split

PLUGIN = ("-p", "velnory.pytest_plugin", "-p", "no:cacheprovider")


@pytest.mark.parametrize("tests,count", [(0, 3), (1, 3), (2, 5), (10, 1), (10, 3), (37, 4), (100, 7)])
def test_every_test_in_exactly_one_shard_whatever_the_order(tests, count):
    ids = [f"tests/test_{i % 5}.py::test_{i}" for i in range(tests)]
    shards = split(ids, count)
    assert len(shards) == count
    assert sorted(sum(shards, [])) == sorted(ids)
    shuffled = ids[:]
    random.Random(tests).shuffle(shuffled)
    assert split(shuffled + ids[:3], count) == shards  # order and repeats change nothing
    sizes = [len(s) for s in shards]
    assert max(sizes) - min(sizes) <= 1


def test_durations_balance_the_shards():
    durations = {"long": 6.0, **{f"short{i}": 1.0 for i in range(6)}}
    assert split(durations, 2, durations) == [["long"], sorted(f"short{i}" for i in range(6))]
    # Tests the durations do not know count as their median, never as
    # nothing (which would pile them all into the emptier shard).
    shards = split(["long", *(f"new{i}" for i in range(6))], 2, {"long": 6.0})
    assert sorted(map(len, shards)) == [3, 4]


@pytest.mark.parametrize("text,expected", [("0/1", (0, 1)), ("2/3", (2, 3)), (" 1/ 2", (1, 2))])
def test_shard_parsed(text, expected):
    assert parse_shard(text) == expected


@pytest.mark.parametrize("text", ["3/3", "-1/3", "0/0", "1", "a/b", "1/2/3", ""])
def test_shard_refused(text):
    with pytest.raises(ValueError, match="INDEX"):
        parse_shard(text)


def report_data(tests):
    data = report.new_data(machine="m")
    data["tests"] = [report.record_test(i, "passed", d) for i, d in tests.items()]
    return data


def test_durations_from_report_data_or_a_plain_object(tmp_path):
    folder = tmp_path / "data"
    folder.mkdir()
    (folder / "a.json").write_text(json.dumps(report_data({"t::a": 1.5, "t::b": 0.5})))
    (folder / "b.json").write_text(json.dumps(report_data({"t::b": 2.0})))  # the longer run counts
    (folder / "notes.txt").write_text("not read")
    assert read_durations(folder) == {"t::a": 1.5, "t::b": 2.0}
    plain = tmp_path / "durations.json"
    plain.write_text(json.dumps({"t::a": 3, "t::c": "slow"}))  # a non-number is passed over
    assert read_durations(plain) == {"t::a": 3.0}
    for bad, why in (("[1, 2]", "neither"), ("{", "cannot read"), ('{"format": "junit"}', "not report data")):
        plain.write_text(bad)
        with pytest.raises(ValueError, match=why):
            read_durations(plain)
    with pytest.raises(ValueError, match="cannot read"):
        read_durations(tmp_path / "missing.json")


INNER_SUITE = {
    "conftest": """
        import pytest

        @pytest.fixture(autouse=True)
        def note(request):
            with open("ran.txt", "a") as f:
                f.write(request.node.nodeid + "\\n")
    """,
    "test_one": "\n".join(f"def test_{i}(): pass" for i in range(7)),
    "test_two": """
        import pytest

        @pytest.mark.parametrize("n", range(5))
        def test_p(n): pass
    """,
}


def ran(pytester):
    path = pytester.path / "ran.txt"
    lines = path.read_text().split() if path.exists() else []
    path.unlink(missing_ok=True)
    return lines


def test_shard_runs_share_the_suite_with_and_without_xdist(pytester):
    pytester.makepyfile(**INNER_SUITE)
    result = pytester.runpytest_subprocess(*PLUGIN, "--collect-only", "-q", timeout=60)
    everything = sorted(line for line in result.stdout.lines if "::" in line)
    assert len(everything) == 12
    shares = []
    for index in range(3):
        result = pytester.runpytest_subprocess(*PLUGIN, f"--velnory-shard={index}/3", timeout=60)
        result.assert_outcomes(passed=4, deselected=8)
        result.stdout.fnmatch_lines([f"velnory shard {index}/3: 4 of 12 tests, split *"])
        shares.append(sorted(ran(pytester)))
    assert sorted(sum(shares, [])) == everything
    # The workers of one shard agree on it and run it once between them.
    result = pytester.runpytest_subprocess(*PLUGIN, "-n", "2", "--velnory-shard=1/3", timeout=60)
    result.assert_outcomes(passed=4)
    assert sorted(ran(pytester)) == shares[1]
    # Shards split what -k leaves.
    result = pytester.runpytest_subprocess(*PLUGIN, "-k", "test_p", "--velnory-shard=0/2", timeout=60)
    result.assert_outcomes(passed=3, deselected=9)
    assert all("test_p[" in test for test in ran(pytester))
    # More shards than tests: an empty one succeeds; an empty suite still does not.
    for xdist in ([], ["-n", "2"]):
        result = pytester.runpytest_subprocess(*PLUGIN, *xdist, "--velnory-shard=15/20", timeout=60)
        assert result.ret == pytest.ExitCode.OK and ran(pytester) == []
    result = pytester.runpytest_subprocess(*PLUGIN, "-k", "nothing_matches", "--velnory-shard=0/2", timeout=60)
    assert result.ret == pytest.ExitCode.NO_TESTS_COLLECTED


def test_durations_move_tests_between_shards(pytester):
    pytester.makepyfile(**INNER_SUITE)
    earlier = {f"test_one.py::test_{i}": 1.0 for i in range(7)} | {f"test_two.py::test_p[{n}]": 1.0 for n in range(5)}
    earlier["test_one.py::test_0"] = 100.0
    (pytester.path / "earlier.json").write_text(json.dumps(earlier))
    result = pytester.runpytest_subprocess(*PLUGIN, "--velnory-shard=0/2", "--velnory-durations=earlier.json",
                                           timeout=60)
    result.assert_outcomes(passed=1, deselected=11)
    assert ran(pytester) == ["test_one.py::test_0"]


@pytest.mark.parametrize("args,message", [
    (["--velnory-shard=3/3"], "--velnory-shard: '3/3': COUNT must be at least 1 and INDEX from 0 to COUNT-1"),
    (["--velnory-shard=0/2", "--velnory-durations=missing.json"], "--velnory-shard: cannot read durations*"),
    (["--velnory-durations=missing.json"], "*--velnory-durations needs --velnory-shard"),
])
def test_bad_shard_options_are_usage_errors(pytester, args, message):
    pytester.makepyfile(test_x="def test_x(): pass")
    result = pytester.runpytest_subprocess(*PLUGIN, *args, timeout=60)
    assert result.ret == pytest.ExitCode.USAGE_ERROR
    result.stderr.fnmatch_lines([f"*{message}"])
