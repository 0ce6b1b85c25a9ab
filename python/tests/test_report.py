"""Report data files and the HTML report made from them (no host needed)."""

import json
import subprocess
import sys
from html.parser import HTMLParser

import jsonschema
import pytest

import report_schema
from velnory import report


class Page(HTMLParser):
    """The tests' outcomes, links and screens of a report, in page order."""

    def __init__(self, text):
        super().__init__()
        self.tests, self.links, self.screens, self._in = [], [], [], None
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "div" and "test" in attrs.get("class", "").split():
            self.tests.append(attrs["class"].split()[1])
        if tag == "a":
            self.links.append(attrs["href"])
        if tag == "pre":
            self._in = ""

    def handle_data(self, data):
        if self._in is not None:
            self._in += data

    def handle_endtag(self, tag):
        if tag == "pre":
            self.screens.append(self._in)
            self._in = None


def shard(machine, worker, *tests, artifacts="../artifacts"):
    data = report.new_data(worker, machine, artifacts)
    data["tests"] = list(tests)
    return data


def test_the_schema_takes_the_writers_data_and_names_what_is_wrong(tmp_path):
    term = report.record_terminal("terminal", "Sign On\n", {"text": "t/terminal.txt"})
    rerun = report.record_test("a.py::test_y", "failed", 0.1, "once")
    test = dict(report.record_test("a.py::test_y", "passed", 0.2, None, [term]), attempts=[rerun], flaky=True)
    data = report.read_data(report.write_data(tmp_path, shard("m1", "main", test)))
    report_schema.check(data)
    data["tests"][0]["outcome"] = "lost"
    with pytest.raises(jsonschema.ValidationError, match="lost"):
        report_schema.check(data)


def test_data_round_trips_and_files_never_clash(tmp_path):
    term = report.record_terminal("terminal", "Sign On\n", {"text": "t/terminal.txt"})
    data = shard("m1", "gw0", report.record_test("a.py::test_x", "passed", 0.5, None, [term]))
    first, second = report.write_data(tmp_path, data), report.write_data(tmp_path, data)
    assert first != second and not list(tmp_path.glob("*.partial"))
    read = report.read_data(first)
    assert read.pop("source") == str(first)
    assert read == json.loads(json.dumps(data))
    assert len(report.collect([tmp_path])) == 2


@pytest.mark.parametrize("content, reason", [
    ("{", "not report data"),
    ('{"format": "other", "version": 1, "tests": []}', 'no "format"'),
    ('{"format": "velnory-report-data", "version": 2, "tests": []}', "of version 2"),
    ('{"format": "velnory-report-data", "version": 1}', "without a list of tests"),
    (b"\xff\xfe", "not report data"),
])
def test_what_is_not_report_data_is_named(tmp_path, content, reason):
    path = tmp_path / "bad.json"
    path.write_bytes(content if isinstance(content, bytes) else content.encode())
    with pytest.raises(ValueError, match=reason) as e:
        report.read_data(path)
    assert str(path) in str(e.value)


@pytest.mark.parametrize("test, field", [
    ({"id": 7, "outcome": "passed"}, "tests[0].id: 7 is not a text"),
    ({"id": "x", "outcome": "passed", "message": ["a", "list"]}, "tests[0].message: ['a', 'list'] is not a text or null"),
    ({"id": "x", "outcome": "fine"}, "tests[0].outcome: 'fine' is not one of failed"),
    ({"id": "x", "outcome": "passed", "duration": "slow"}, "tests[0].duration: 'slow' is not a number"),
    ({"id": "x", "outcome": "passed", "terminals": [{"name": None}]}, "tests[0].terminals[0].name: None is not a text"),
    ({"id": "x", "outcome": "passed", "terminals": [{"artifacts": {"text": 3}}]},
     "tests[0].terminals[0].artifacts: {'text': 3} is not an object of texts"),
    ("a test", "tests[0]: not an object"),
])
def test_a_member_of_the_wrong_type_is_named_and_merge_exits_2(tmp_path, capsys, test, field):
    path = tmp_path / "bad.json"
    path.write_text(json.dumps({"format": "velnory-report-data", "version": 1, "tests": [test]}))
    assert report.main(["merge", str(path), "--output", str(tmp_path / "r.html")]) == 2
    err = capsys.readouterr().err
    assert f"{path}: {field}" in err, err
    assert not (tmp_path / "r.html").exists()


def test_a_bad_outcome_is_refused():
    with pytest.raises(ValueError, match="unknown outcome"):
        report.record_test("x", "ok", 0)


def test_merge_puts_failures_first_and_links_each_shards_artifacts(tmp_path):
    # Two shards' data and artifacts copied side by side, the report elsewhere.
    for n, tests in enumerate([
        [report.record_test("t.py::test_b", "passed", 0.1),
         report.record_test("t.py::test_a", "failed", 0.2, "assert 1 == 2",
                            [report.record_terminal("terminal", "<b>Sign On</b>\x1b[2J\n",
                                                    {"html": "t.py__test_a/terminal.html",
                                                     "trace_html": "t.py__test_a/terminal.trace.html"})])],
        [report.record_test("t.py::test_c", "skipped", 0), report.record_test("t.py::test_d", "error", 0.3, "x")],
    ]):
        report.write_data(tmp_path / f"shard{n}" / "data", shard(f"m{n}", "main", *tests))
    out = tmp_path / "out" / "report.html"
    run = subprocess.run([sys.executable, "-m", "velnory.report", "merge", str(tmp_path / "shard0" / "data"),
                          str(tmp_path / "shard1" / "data"), "--output", str(out)],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert "4 tests from 2 data files" in run.stdout
    page = Page(out.read_text(encoding="utf-8"))
    assert page.tests == ["failed", "error", "passed", "skipped"]
    assert page.links == ["../shard0/artifacts/t.py__test_a/terminal.html",
                          "../shard0/artifacts/t.py__test_a/terminal.trace.html"]
    # The host's text is shown, never taken as markup or escapes.
    assert page.screens == ["<b>Sign On</b>\u241b[2J\n"]


@pytest.mark.parametrize("args, message", [
    (["merge", "{missing}", "--output", "r.html"], "no such file or directory"),
    (["merge", "{empty}", "--output", "r.html"], "no report data in"),
])
def test_merge_fails_with_a_reason(tmp_path, args, message, capsys):
    (tmp_path / "empty").mkdir()
    args = [a.format(missing=tmp_path / "missing", empty=tmp_path / "empty") for a in args]
    assert report.main(args) == 2
    assert message in capsys.readouterr().err
