"""Screens by name and fields by label against the demo host: the demo's
models, fill, the field and screen expectations, the errors, and the
plugin's screens folder."""

import json
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

import velnory
from velnory import expect

DEMO_SCREENS = Path(__file__).resolve().parents[2] / "examples" / "demo-host" / "screens"


@pytest.fixture
def t(terminal):
    terminal.screens.load(DEMO_SCREENS)
    return terminal


def look_up_by_labels(t, customer: str) -> None:
    """Signs on and looks `customer` up, by screen names and field labels alone."""
    expect(t).to_be_on("Sign On")
    t.fill(User="demo", Password="demo")
    t.press("[enter]")
    expect(t).to_be_on("Main Menu", timeout=10)
    t.fill(Selection="1")
    t.press("[enter]")
    expect(t).to_be_on("Customer Lookup", timeout=10)
    t.fill({"Customer number": customer})
    t.press("[enter]")


def test_sign_on_and_lookup_by_names_and_labels(t):
    look_up_by_labels(t, "100003")
    expect(t.field("Name")).to_have_text("Chen Mei", timeout=10)
    name = t.field("Name")
    assert (name.row, name.col, name.length, name.text, name.read_only) == (7, 28, 30, "Chen Mei", True)
    row, col, length, text = name
    assert (row, col, length, text) == (7, 28, 30, "Chen Mei")
    assert t.screens.current == "Customer Lookup"
    screen, fields = t.fields()
    assert screen == "Customer Lookup"
    assert [(f.name, f.text) for f in fields] == [("Customer number", "100003"), ("Name", "Chen Mei"),
                                                  ("City", "Chengdu"), ("Balance", "18,990.75")]


def test_fill_types_in_the_models_order_and_keeps_the_secret_out_of_the_trace(t):
    t.fill(Password="hunter22", User="demo")  # the password first: the model's order still types the user first
    assert t.field("User").text == "demo"
    assert t.cursor == (7, 61)  # the password was typed last
    t.press("[enter]")
    expect(t).to_have_text("User or password not valid.", timeout=10)
    trace = t.trace_path.read_text()
    assert "hunter22" not in trace
    assert '"call":"fill"' in trace and '{"masked":true,"length":8}' in trace


def test_errors_name_the_label_and_show_the_screen(t):
    with pytest.raises(velnory.NoSuchField) as caught:
        t.field("Name")
    message = str(caught.value)
    assert 'no field "Name" on the screen "Sign On"' in message
    assert '"User", "Password"' in message
    # The screen follows, as the core's text snapshot draws it.
    assert re.search(r"(?m)^ +6[|>]", message) and "User  . . . . . . . . . ." in message
    t.screens.add({"name": "Sign On", "identify": {"text": "Sign On", "row": 1},
                   "fields": [{"name": "Account", "label": "Account", "length": 8},
                              {"name": "Title", "row": 1, "col": 37, "length": 7, "read_only": True}]})
    with pytest.raises(velnory.LabelNotFound, match='label "Account" of the field "Account" is not on the screen "Sign On"'):
        t.fill(Account="x")
    with pytest.raises(velnory.ReadOnlyField, match='"Title"'):
        t.fill(Title="x")
    assert t.field("Title").text == "Sign On"
    with pytest.raises(AssertionError) as failed:
        expect(t.field("Title")).to_have_text("Main Menu", timeout=0.1)
    assert 'it held "Sign On"' in str(failed.value) and "the last screen seen" in str(failed.value)
    with pytest.raises(AssertionError, match=r"(?s)expected to be on 'Main Menu'.*it showed \"Sign On\""):
        expect(t).to_be_on("Main Menu", timeout=0.1)


def test_a_bad_model_is_named_with_its_fault(terminal, tmp_path):
    (tmp_path / "broken.json").write_text(json.dumps({"name": "X", "identify": "X", "fields": [{"name": "F"}]}))
    with pytest.raises(ValueError, match=r"broken\.json: field 1 \(\"F\"\) needs a \"label\""):
        terminal.screens.load(tmp_path)
    with pytest.raises(velnory.FileError, match=r"missing\.json: cannot be read"):
        terminal.screens.load(tmp_path / "missing.json")


def test_the_plugin_loads_the_screens_folder_beside_the_test_or_the_option(pytester):
    shutil.copytree(DEMO_SCREENS, pytester.path / "screens")
    shutil.copytree(DEMO_SCREENS, pytester.path / "models")
    pytester.makepyfile(test_inner="""
        from velnory import expect

        def test_signs_on(terminal):
            terminal.fill(User="demo", Password="demo")
            terminal.press("[enter]")
            expect(terminal).to_be_on("Main Menu", timeout=10)
    """)
    result = pytester.runpytest_subprocess("-p", "velnory.pytest_plugin", "-p", "no:cacheprovider", timeout=240)
    result.assert_outcomes(passed=1)
    shutil.rmtree(pytester.path / "screens")
    result = pytester.runpytest_subprocess("-p", "velnory.pytest_plugin", "-p", "no:cacheprovider",
                                           "--velnory-screens=models", timeout=240)
    result.assert_outcomes(passed=1)


def test_velterm_finds_what_python_finds(t, velnory_host):
    velterm = Path(os.environ.get("VELNORY_DEMO_HOST", "")).parent / "velterm"
    if not velterm.is_file():
        pytest.skip("no velterm beside the demo host")
    look_up_by_labels(t, "100001")
    expect(t.field("City")).to_have_text("Troms\u00f8", timeout=10)
    python_sees = [t.field(name) for name in ("Customer number", "Name", "City")]
    t.disconnect()  # the host serves one client at a time
    base = [str(velterm), "--port", str(velnory_host.port), "--screens", str(DEMO_SCREENS)]
    for field in python_sees:
        shown = subprocess.run(base + ["field", field.name], capture_output=True, text=True, timeout=60)
        assert shown.returncode == 0, shown.stderr
        assert shown.stdout == f"{field.row} {field.col} {field.length} {field.text}\n"
    assert subprocess.run(base + ["on", "Customer Lookup"], timeout=60).returncode == 0
