"""Real terminal programs through the Python front end, on a vt host that
the pytest plugin starts with --velnory-host-command and that runs a shell:
each test starts its program from the shell and checks what it printed, the
file it wrote, or what its screen showed. The plugin resets the terminal
before each test (the shell keeps running; Ctrl-L draws its prompt again)."""

from __future__ import annotations

import re

import pytest

from velnory import Timeout, expect

PROMPT = re.compile(r"^bash-[0-9.]+[#$] *$", re.M)


def run(t, command: str) -> None:
    """Types the shell command line and Enter, once the shell has its prompt."""
    t.wait_for(PROMPT, timeout=10)
    t.wait_input(timeout=10)
    t.press(command.replace("[", "[[") + "[enter]")


@pytest.fixture
def shell(terminal):
    terminal.set_host_timeout(5000)
    terminal.press("[ctrl-l]")
    return terminal


@pytest.mark.parametrize("command, status", [("true", 0), ("false", 1), ("(exit 42)", 42),
                                             ("ls /no/such/place 2>/dev/null", 2), ("sh -c 'kill -9 $$'", 137)])
def test_shell_commands_and_their_exit_codes(shell, command, status):
    run(shell, f'{command}; echo "status=$?"')
    expect(shell).to_have_text(f"status={status}")


def test_dialog_menu(shell):
    run(shell, 'ans=$(dialog --stdout --menu "Pick a fruit" 12 40 3 a Apple b Banana c Cherry); echo "menu=<$ans>"')
    shell.wait_for("Cherry")
    shell.wait_input()
    shell.press("[down][down][enter]")
    expect(shell).to_have_text("menu=<c>")


def test_dialog_input_box(shell):
    run(shell, 'ans=$(dialog --stdout --inputbox "Your name" 8 40); echo "input=<$ans>"')
    shell.wait_for("Your name")
    shell.wait_input()
    shell.type("Ada Lovelace")
    shell.press("[enter]")
    expect(shell).to_have_text("input=<Ada Lovelace>")


def test_dialog_form_typed_at_its_fields(shell):
    run(shell, 'ans=$(dialog --stdout --form "Who" 12 50 3 Name: 1 1 "" 1 10 20 0 City: 2 1 "" 2 10 20 0); '
               'echo "form=<${ans//$\'\\n\'/|}>"')
    shell.wait_for("City:")
    shell.wait_input()
    # Each field starts nine columns right of its label; the host types only
    # where the cursor stands, so the first field is typed by position.
    (row, col), = shell.find("Name:")
    shell.type("Grace", row, col + 9)
    with pytest.raises(Exception):
        shell.type("nowhere", row + 1, col + 9)  # the cursor is not there
    shell.press("[down]")
    shell.wait_for_cursor(row + 1, col + 9)
    shell.type("Arlington", row + 1, col + 9)
    shell.press("[enter]")
    expect(shell).to_have_text("form=<Grace|Arlington>")


def test_vim_insert_and_write(shell, tmp_path):
    path = tmp_path / "notes.txt"
    run(shell, f"cd {tmp_path} && vim -u NONE -N notes.txt")
    shell.wait_for('"notes.txt"')
    shell.wait_input()
    shell.press("ihello from velnory[enter]second line[esc]")
    shell.wait_for("second line")
    shell.press(":wq[enter]")
    shell.wait_for(PROMPT)
    assert path.read_text() == "hello from velnory\nsecond line\n"


def test_python_repl(shell):
    run(shell, "python3 -q")
    shell.wait_for(re.compile(r"^>>> ", re.M))
    shell.press("print(6 * 7)[enter]")
    expect(shell).to_have_text(re.compile(r"^42 *$", re.M))
    shell.press("exit()[enter]")
    shell.wait_for(PROMPT)


def test_less_pages_down_and_searches(shell, tmp_path):
    path = tmp_path / "long.txt"
    path.write_text("".join(f"line {n}\n" for n in range(1, 1001)))
    run(shell, f"less {path}")
    shell.wait_for(re.compile(r"^line 23 *$", re.M))
    shell.wait_input()
    shell.press("[pgdn]")
    shell.wait_for(re.compile(r"^line 46 *$", re.M))
    shell.press("/line 700[enter]")
    expect(shell).to_have_text(re.compile(r"^line 700 *$", re.M), area=(1, 1, 1, 80))
    shell.press("q")
    shell.wait_for(PROMPT)


def test_top_never_settles_but_changes(shell):
    run(shell, "top -d 0.3")
    shell.wait_for("load average")
    with pytest.raises(Timeout):
        shell.wait_until_settled(quiet=1.5, timeout=3)
    shell.wait_for_change(timeout=5)
    shell.press("q")
    shell.wait_for(PROMPT)


def test_velterm_mcp_drives_the_shell(shell, velnory_host):
    """An agent's tools over the same host: the screen, a press on the
    screen it saw, a wait for the command's output."""
    import json
    import os
    import subprocess

    run(shell, "clear")
    shell.wait_input()
    shell.disconnect()  # the host serves one client at a time
    mcp = subprocess.Popen([os.environ["VELNORY_VELTERM"], "mcp", "--port", str(velnory_host.port)],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ids = iter(range(1, 100))

    def request(method, params):
        mcp.stdin.write(json.dumps({"jsonrpc": "2.0", "id": next(ids), "method": method, "params": params}) + "\n")
        mcp.stdin.flush()
        return json.loads(mcp.stdout.readline())["result"]

    def call(tool, **arguments):
        result = request("tools/call", {"name": tool, "arguments": arguments})
        assert not result.get("isError"), result
        return result["structuredContent"]

    try:
        request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                               "clientInfo": {"name": "vt-host-test", "version": "1"}})
        mcp.stdin.write('{"jsonrpc":"2.0","method":"notifications/initialized"}\n')
        mcp.stdin.flush()
        seen = call("screen", full=True)
        assert PROMPT.search("\n".join(seen["rows"]))
        call("press", keys="echo mcp $((40 + 2))[enter]", screen_id=seen["screen_id"])
        found = call("wait_for", text="mcp 42", timeout_ms=10000, full=True)
        assert any(row.rstrip() == "mcp 42" for row in found["screen"]["rows"])
    finally:
        mcp.stdin.close()
        assert mcp.wait(10) == 0
        mcp.stdout.close()
