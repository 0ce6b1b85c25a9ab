"""velterm mcp against a JSON-RPC client of our own: what a client may get
wrong (bad JSON, unknown methods and tools, bad arguments), hosts that fail
(none there, one that never answers), and the rules an agent relies on (a
stale screen_id is refused, a secret is never shown). Standard library only.

Needs VELNORY_BIN, the build's bin directory (velterm, velnory-demo-host).
"""
import ctypes
import json
import os
import pathlib
import select
import shlex
import signal
import socket
import subprocess
import tempfile
import time
import unittest

BIN = pathlib.Path(os.environ["VELNORY_BIN"])
# The command that runs the velterm under test, in words (the Windows one
# under wine), or the build's own.
VELTERM = shlex.split(os.environ.get("VELNORY_VELTERM", "")) or [str(BIN / "velterm")]
ANSWER_S = 20  # the longest any one answer may take here


class Mcp:
    """One `velterm mcp` process, spoken to one line at a time."""

    def __init__(self, *options):
        self.proc = subprocess.Popen([*VELTERM, "mcp", *options], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.buffer = b""
        self.next_id = 0

    def send(self, line: bytes):
        self.proc.stdin.write(line + b"\n")
        self.proc.stdin.flush()

    def receive(self, timeout=ANSWER_S) -> dict:
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.proc.stdout], [], [], left)[0]:
                raise AssertionError(f"no answer within {timeout} s")
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                raise AssertionError("velterm mcp ended: " + self.proc.stderr.read().decode(errors="replace"))
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def request(self, method, params=None) -> dict:
        self.next_id += 1
        message = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            message["params"] = params
        self.send(json.dumps(message).encode())
        reply = self.receive()
        assert reply["id"] == self.next_id, reply
        return reply

    def call(self, tool, **arguments) -> dict:
        # Whole screens in every answer: these tests read rows (the SDK test reads the changes).
        if tool in ("screen", "type", "press", "wait_for"):
            arguments.setdefault("full", True)
        reply = self.request("tools/call", {"name": tool, "arguments": arguments})
        assert "result" in reply, reply
        return reply["result"]

    def close(self) -> tuple:
        """Ends input; the server must end by itself with status 0."""
        self.proc.stdin.close()
        try:
            status = self.proc.wait(10)
        finally:
            self.proc.kill()
        rest, errors = self.proc.stdout.read(), self.proc.stderr.read().decode(errors="replace")
        self.proc.stdout.close()
        self.proc.stderr.close()
        return status, rest, errors


def text_of(result) -> str:
    return "".join(c["text"] for c in result["content"] if c["type"] == "text")


class DemoHost:
    """A demo host on a free port, for one test class."""

    def __init__(self, *options):
        self.dir = tempfile.TemporaryDirectory()
        port_file = pathlib.Path(self.dir.name, "port")
        self.proc = subprocess.Popen([str(BIN / "velnory-demo-host"), "--port", "0", "--port-file", str(port_file),
                                      *options], cwd=self.dir.name, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if port_file.exists() and port_file.read_text().strip():
                self.port = port_file.read_text().strip()
                if subprocess.run([*VELTERM, "--port", self.port, "can-input"], capture_output=True).returncode <= 1:
                    return
            time.sleep(0.1)
        self.stop()
        raise AssertionError("the demo host did not serve within 30 s")

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.dir.cleanup()


class Protocol(unittest.TestCase):
    """JSON-RPC without a host: nothing here may need one."""

    def setUp(self):
        self.mcp = Mcp("--port", "1")

    def tearDown(self):
        status, rest, errors = self.mcp.close()
        self.assertEqual(status, 0, errors)
        self.assertEqual(rest, b"", "output after the last answer")

    def test_malformed_messages_are_errors_and_the_server_goes_on(self):
        cases = [  # line, code, id, words of the message
            (b"{not json", -32700, None, "not JSON"),
            (b'{"jsonrpc":"2.0","id":1,"method":"\xff"}', -32700, None, "not JSON"),
            (b'{"jsonrpc":"2.0","id":1,\x00"method":"ping"}', -32700, None, "not JSON"),
            (b'[{"jsonrpc":"2.0","id":1,"method":"ping"}]', -32600, None, "batches"),
            (b'"ping"', -32600, None, "JSON object"),
            (b'{"jsonrpc":"1.0","id":2,"method":"ping"}', -32600, 2, '"jsonrpc" must be "2.0"'),
            (b'{"id":3,"method":"ping"}', -32600, 3, '"jsonrpc"'),
            (b'{"jsonrpc":"2.0","id":{"a":1},"method":"ping"}', -32600, None, '"id"'),
            (b'{"jsonrpc":"2.0","id":4,"method":7}', -32600, 4, '"method" must be a string'),
            (b'{"jsonrpc":"2.0","id":5}', -32600, 5, 'no "method"'),
            (b'{"jsonrpc":"2.0","id":6,"method":"resources/list"}', -32601, 6, 'no method "resources/list"'),
            (b'{"jsonrpc":"2.0","id":"s7","method":"tools/call","params":[1]}', -32602, "s7", '"params"'),
            (b'{"jsonrpc":"2.0","id":8,"method":"tools/call","params":{}}', -32602, 8, '"name"'),
            (b'{"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"click"}}', -32602, 9,
             'no tool "click"; the tools are screen, type, press, wait_for, find, snapshot, fields, fill'),
            (b'{"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"screen","arguments":[]}}',
             -32602, 10, '"arguments" must be an object'),
            (b"x" * (5 << 20), -32600, None, "longer than 4 MiB"),
            # Nested past any message's need: refused before it is parsed (it overflowed the stack).
            (b"[" * 100000 + b"]" * 100000, -32700, None, "nested deeper than 64 levels"),
            (b'{"jsonrpc":"2.0","id":11,"method":"ping","params":{"a":' + b"[" * 70 + b"]" * 70 + b"}}",
             -32700, None, "nested deeper than 64 levels"),
        ]
        for line, code, id_, words in cases:
            with self.subTest(line=line[:60]):
                self.mcp.send(line)
                reply = self.mcp.receive()
                self.assertEqual(reply["jsonrpc"], "2.0")
                self.assertEqual(reply["id"], id_)
                self.assertEqual(reply["error"]["code"], code)
                self.assertIn(words, reply["error"]["message"])
        self.assertEqual(self.mcp.request("ping")["result"], {})

    def test_notifications_blank_lines_and_answers_get_no_reply(self):
        self.mcp.send(b'{"jsonrpc":"2.0","method":"notifications/initialized"}')
        self.mcp.send(b'{"jsonrpc":"2.0","method":"tools/call","params":{"name":"screen"}}')
        self.mcp.send(b'{"jsonrpc":"2.0","id":99,"result":{}}')
        self.mcp.send(b"   ")
        self.assertEqual(self.mcp.request("ping")["id"], 1)  # the first reply is the ping's

    def test_the_protocol_version_is_negotiated(self):
        for asked, given in [("2025-06-18", "2025-06-18"), ("2024-11-05", "2024-11-05"),
                             ("1999-01-01", "2025-11-25"), (None, "2025-11-25")]:
            with self.subTest(asked=asked):
                params = {"capabilities": {}, "clientInfo": {"name": "test", "version": "1"}}
                if asked:
                    params["protocolVersion"] = asked
                result = self.mcp.request("initialize", params)["result"]
                self.assertEqual(result["protocolVersion"], given)
                self.assertEqual(result["capabilities"], {"tools": {"listChanged": False}})
                self.assertEqual(result["serverInfo"]["name"], "velterm")

    def test_a_policy_that_does_not_hold_stops_the_server_at_start(self):
        cases = [  # the file's text, words of the reason
            ("not json", "not JSON"),
            ('{"rules": [{"action": "allow", "keys": "[pf3]"}]}', 'rule 1: "action" must be "deny" or "confirm"'),
            ('{"rules": [{"action": "deny", "key": "[pf3]"}]}', 'rule 1: unknown member "key"'),
            ('{"rules": [{"action": "deny", "keys": ""}]}', 'rule 1: "keys" must not be empty'),
            ('{"rules": [], "secrets": ["A B"]}', '"secrets" must be an array of environment variables\' names'),
            ('{"rule": []}', 'unknown member "rule"'),
        ]
        with tempfile.TemporaryDirectory() as folder:
            policy = pathlib.Path(folder, "policy.json")
            for text, words in cases:
                with self.subTest(text=text):
                    policy.write_text(text)
                    run = subprocess.run([*VELTERM, "mcp", "--port", "1", "--policy", str(policy)], input=b"",
                                         capture_output=True, timeout=ANSWER_S)
                    self.assertEqual(run.returncode, 2)
                    self.assertIn(f"mcp: --policy: {policy}: {words}", run.stderr.decode())
                    self.assertEqual(run.stdout, b"")

    def test_tools_are_listed_with_schemas(self):
        tools = {t["name"]: t for t in self.mcp.request("tools/list")["result"]["tools"]}
        self.assertEqual(sorted(tools), ["export_test", "fields", "fill", "find", "press", "screen", "snapshot", "type",
                                         "wait_for"])
        for tool in tools.values():
            self.assertEqual(tool["inputSchema"]["type"], "object")
            self.assertGreater(len(tool["description"]), 40)
        self.assertEqual(tools["type"]["inputSchema"]["required"], ["text"])
        self.assertIn("[enter]", tools["press"]["description"])  # the key syntax is documented

    def test_bad_arguments_are_tool_errors_that_say_why(self):
        cases = [  # tool, arguments, words of the reason
            ("type", {}, "missing argument 'text'"),
            ("type", {"text": 5}, "'text' must be a string, not an integer"),
            ("type", {"text": "a", "row": 3}, "give 'row' and 'col' together"),
            ("type", {"text": "a", "row": 0, "col": 1}, "'row' must be from 1 to 1000, not 0"),
            ("type", {"text": "a", "row": 2.5, "col": 1}, "'row' must be an integer, not a number"),
            ("type", {"text": "é" * 1024}, "too long: the host takes at most 1023 characters"),
            ("type", {"text": "a", "clear": "yes"}, "'clear' must be a boolean"),
            ("press", {"keys": ""}, "'keys' must not be empty"),
            # The host would get the text up to the NUL while the answer said all was typed.
            ("type", {"text": "ab\u0000cd"}, "'text' must not hold U+0000 (NUL)"),
            ("type", {"text": "s3\u0000cret", "secret": True}, "'text' must not hold U+0000"),
            ("press", {"keys": "a\u0000[enter]"}, "'keys' must not hold U+0000"),
            ("wait_for", {"texts": ["a", "b\u0000"]}, "'texts[1]' must not hold U+0000"),
            ("screen", {"x": 1}, "unknown argument 'x'; the arguments are rows area max_chars since full"),
            ("find", {"text": "a", "where": 1}, "unknown argument 'where'; the arguments are text"),
            ("wait_for", {}, "give one of 'text', 'texts' or 'settled'"),
            ("wait_for", {"text": "a", "settled": True}, "give one of"),
            ("wait_for", {"texts": ["a", "b"], "gone": True}, "'gone' waits for one text"),
            ("wait_for", {"texts": []}, "'texts' must have 1 to 32 items, not 0"),
            ("wait_for", {"texts": ["a", 1]}, "'texts[1]' must be a string"),
            ("wait_for", {"text": "a", "timeout_ms": 60001}, "'timeout_ms' must be from 0 to 60000"),
            ("wait_for", {"text": "a", "area": {"row1": 1}}, "missing argument 'area.col1'"),
            ("wait_for", {"text": "a", "area": {"row1": 2, "col1": 1, "row2": 1, "col2": 80}},
             "the area must lie within the screen"),
            ("snapshot", {"format": "png"}, "'format' must be one of text plain json html svg ansi, not \"png\""),
        ]
        for tool, arguments, words in cases:
            with self.subTest(tool=tool, arguments=str(arguments)[:60]):
                result = self.mcp.call(tool, **arguments)
                self.assertTrue(result["isError"])
                self.assertIn(words, text_of(result))


class FailingHosts(unittest.TestCase):
    """Every failure of the host is a tool error in words, in bounded time."""

    def test_no_host_there(self):
        with socket.socket() as s:  # a port that nobody listens on
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        mcp = Mcp("--address", "127.0.0.1", "--port", str(port))
        for tool, arguments in [("screen", {}), ("press", {"keys": "[enter]"}), ("find", {"text": "a"}),
                                ("wait_for", {"text": "a", "timeout_ms": 100}), ("snapshot", {})]:
            with self.subTest(tool=tool):
                result = mcp.call(tool, **arguments)
                self.assertTrue(result["isError"])
                self.assertIn(f"no connection to the host: connect to 127.0.0.1:{port}", text_of(result))
                self.assertIn("is the host running", text_of(result))
        self.assertEqual(mcp.close()[0], 0)

    def test_a_host_that_never_answers(self):
        with socket.socket() as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(8)
            port = listener.getsockname()[1]
            mcp = Mcp("--address", "127.0.0.1", "--port", str(port), "--reply-timeout", "300")
            for tool, arguments in [("screen", {}), ("type", {"text": "x", "screen_id": "0"}),
                                    ("type", {"text": "x"})]:
                with self.subTest(tool=tool, arguments=arguments):
                    started = time.monotonic()
                    result = mcp.call(tool, **arguments)
                    self.assertLess(time.monotonic() - started, 5)
                    self.assertTrue(result["isError"])
                    self.assertIn("127.0.0.1:" + str(port), text_of(result))
                    self.assertIn("is another client connected?", text_of(result))
            self.assertEqual(mcp.close()[0], 0)


class OnTheDemoHost(unittest.TestCase):
    """The rules an agent relies on, on the sign-on screen of a demo host."""

    @classmethod
    def setUpClass(cls):
        # The application's own pace (300 ms for Enter), which an action's answer must wait out.
        cls.host = DemoHost("--user", "agent", "--password", "Tr1ck-y")

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()

    def setUp(self):
        self.mcp = Mcp("--port", self.host.port)
        self.mcp.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                        "clientInfo": {"name": "test", "version": "1"}})
        subprocess.run([*VELTERM, "--port", self.host.port, "reset-term", "ready"], check=True)

    def tearDown(self):
        status, _, errors = self.mcp.close()
        self.assertEqual(status, 0, errors)

    def screen(self) -> dict:
        result = self.mcp.call("screen")
        self.assertFalse(result["isError"], text_of(result))
        return result["structuredContent"]

    def test_the_screen_id_follows_screen_and_cursor(self):
        first = self.screen()
        self.assertEqual(first["rows"][0].split()[1:3], ["Sign", "On"])
        self.assertEqual(len(first["rows"]), 24)
        self.assertEqual(first["cursor"], {"row": 6, "col": 53})
        self.assertTrue(first["can_input"])
        self.assertEqual(self.screen()["screen_id"], first["screen_id"])  # nothing changed
        moved = self.mcp.call("press", keys="[tab]", screen_id=first["screen_id"])
        self.assertFalse(moved["isError"], text_of(moved))
        after = moved["structuredContent"]["screen"]
        self.assertEqual(after["rows"], first["rows"])
        self.assertNotEqual(after["cursor"], first["cursor"])
        self.assertNotEqual(after["screen_id"], first["screen_id"])  # the cursor alone moved

    def test_the_screen_id_tells_nothing_of_a_secret_on_the_screen(self):
        # The user field echoes what is typed: two secrets of one length read
        # as the same starred screen, so they must give the same id; and an
        # id is keyed by its session, so it cannot be made elsewhere to test a guess.
        ids = []
        for secret in ("Qz9", "k2W"):
            typed = self.mcp.call("type", text=secret, row=6, col=53, clear=True, secret=True)
            self.assertFalse(typed["isError"], text_of(typed))
            ids.append(self.screen()["screen_id"])
        self.assertEqual(ids[0], ids[1])
        self.mcp.call("type", text="plain", row=6, col=53, clear=True)
        shown = self.screen()
        self.mcp.close()  # the host serves one client at a time
        self.mcp = Mcp("--port", self.host.port)
        again = self.screen()
        self.assertEqual(again["rows"], shown["rows"])
        self.assertNotEqual(again["screen_id"], shown["screen_id"])

    def test_an_action_answers_with_the_screen_the_host_answered_with(self):
        self.mcp.call("type", text="agent", row=6, col=53, clear=True)
        self.mcp.call("type", text="Tr1ck-y", row=7, col=53, clear=True, secret=True)
        result = self.mcp.call("press", keys="[enter]")
        self.assertFalse(result["isError"], text_of(result))
        self.assertTrue(result["structuredContent"]["settled"])
        screen = result["structuredContent"]["screen"]
        self.assertIn("Main Menu", screen["rows"][0])
        self.assertTrue(screen["can_input"])
        self.assertEqual(screen["cursor"], {"row": 21, "col": 7})

    def test_a_stale_screen_id_is_refused_with_the_current_screen(self):
        seen = self.screen()
        typed = self.mcp.call("type", text="agent", row=6, col=53, clear=True)
        self.assertFalse(typed["isError"], text_of(typed))
        now = typed["structuredContent"]["screen"]
        for tool, arguments in [("press", {"keys": "[enter]"}), ("type", {"text": "other", "row": 6, "col": 53})]:
            with self.subTest(tool=tool):
                refused = self.mcp.call(tool, screen_id=seen["screen_id"], **arguments)
                self.assertTrue(refused["isError"])
                self.assertIn("the screen changed since", text_of(refused))
                self.assertIn("nothing was done", text_of(refused))
                self.assertEqual(refused["structuredContent"]["screen"], now)
        self.assertEqual(self.screen(), now)  # neither Enter nor the typing reached the host

    def test_a_secret_is_never_shown_nor_traced(self):
        secret = "Tr1ck-y"
        self.mcp.close()
        trace = pathlib.Path(self.host.dir.name, "secret.trace.jsonl")
        self.mcp = Mcp("--port", self.host.port, "--trace", str(trace))
        # A field that shows what is typed is where a secret would leak.
        result = self.mcp.call("type", text=secret, row=6, col=53, clear=True, secret=True)
        self.assertFalse(result["isError"], text_of(result))
        self.assertIn("*******", result["structuredContent"]["screen"]["rows"][5])
        answers = [result, self.mcp.call("screen"), self.mcp.call("wait_for", text="Sign On")]
        answers += [self.mcp.call("snapshot", format=f) for f in ["text", "plain", "json", "html", "svg", "ansi"]]
        for answer in answers:
            self.assertFalse(answer["isError"], text_of(answer))
            self.assertNotIn(secret, json.dumps(answer))
        for drawn in answers[-2:]:  # svg and ansi: drawn starred, even cell by cell
            self.assertIn("*******", text_of(drawn))
        status, _, errors = self.mcp.close()
        self.assertNotIn(secret, errors)
        events = [json.loads(line) for line in trace.read_text().splitlines()]
        self.assertTrue(any(e.get("call") == "input_text" for e in events), events[:3])
        # The field shows what was typed, so a screen in the trace may hold it; the typed text may not.
        self.assertNotIn(secret, json.dumps([e for e in events if e.get("call") == "input_text"]))
        self.mcp = Mcp("--port", self.host.port)  # for tearDown

    def test_fields_and_fill_by_name_refused_whole_and_secrets_starred(self):
        self.mcp.close()
        screens = pathlib.Path(__file__).resolve().parents[3] / "examples" / "demo-host" / "screens"
        self.mcp = Mcp("--port", self.host.port, "--screens", str(screens))
        listed = self.mcp.call("fields")
        self.assertFalse(listed["isError"], text_of(listed))
        self.assertEqual(listed["structuredContent"]["screen_name"], "Sign On")
        self.assertEqual([(f["name"], f["row"], f["col"], f["secret"]) for f in listed["structuredContent"]["fields"]],
                         [("User", 6, 53, False), ("Password", 7, 53, True)])
        seen = listed["structuredContent"]["screen_id"]
        for fields, why in [({"User": "agent", "Nickname": "x"}, 'no field "Nickname"'), ({}, "at least")]:
            with self.subTest(fields=fields):
                refused = self.mcp.call("fill", fields=fields)
                self.assertTrue(refused["isError"])
                self.assertIn(why, text_of(refused))
        self.assertEqual(self.screen()["screen_id"], seen)  # nothing was typed
        self.mcp.call("type", text="x", row=6, col=53)
        stale = self.mcp.call("fill", fields={"User": "agent"}, screen_id=seen)
        self.assertIn("the screen changed since", text_of(stale))
        filled = self.mcp.call("fill", fields={"Password": "Tr1ck-y", "User": "agent"})
        self.assertFalse(filled["isError"], text_of(filled))
        self.assertNotIn("Tr1ck-y", json.dumps(filled))
        signed_on = self.mcp.call("press", keys="[enter]")
        self.assertIn("Main Menu", signed_on["structuredContent"]["screen"]["rows"][0])
        self.assertEqual(self.mcp.call("fields")["structuredContent"]["screen_name"], "Main Menu")

    def test_a_policy_holds_texts_and_model_names_however_they_are_sent(self):
        self.mcp.close()
        screens = pathlib.Path(__file__).resolve().parents[3] / "examples" / "demo-host" / "screens"
        with tempfile.TemporaryDirectory() as folder:
            policy = pathlib.Path(folder, "policy.json")
            policy.write_text(json.dumps({"rules": [{"action": "deny", "text": "drop"},
                                                    {"action": "deny", "on": "Sign On", "keys": "[pf1]"}]}))
            self.mcp = Mcp("--port", self.host.port, "--policy", str(policy), "--screens", str(screens))
            cases = [  # tool, arguments, denied by
                ("type", {"text": "DROP it", "row": 6, "col": 53}, 'rule 1: deny text "drop"'),
                ("press", {"keys": "xdRoP[tab]"}, 'rule 1: deny text "drop"'),
                ("fill", {"fields": {"User": "a-drop"}}, 'rule 1: deny text "drop"'),
                ("press", {"keys": "[PF1]"}, 'rule 2: deny keys "[pf1]" on "Sign On"'),
            ]
            before = self.screen()["screen_id"]
            for tool, arguments, rule in cases:
                with self.subTest(tool=tool, arguments=arguments):
                    denied = self.mcp.call(tool, **arguments)
                    self.assertTrue(denied["isError"])
                    self.assertIn(rule, text_of(denied))
            self.assertEqual(self.screen()["screen_id"], before)  # nothing reached the host
            # A text without the word goes through.
            self.assertFalse(self.mcp.call("type", text="dr0p", row=6, col=53)["isError"])
        self.mcp.close()
        self.mcp = Mcp("--port", self.host.port)  # for tearDown

    def test_a_field_a_model_marks_secret_is_starred_whatever_typed_it(self):
        # A model of the sign-on screen whose User field (which shows what is typed) is secret.
        self.mcp.close()
        with tempfile.TemporaryDirectory() as folder:
            model = {"name": "Sign On", "identify": {"text": "Sign On", "row": 1},
                     "fields": [{"name": "User", "label": "User", "offset": [0, 26], "length": 10, "secret": True}]}
            pathlib.Path(folder, "sign-on.json").write_text(json.dumps(model))
            trace = pathlib.Path(folder, "trace.jsonl")
            self.mcp = Mcp("--port", self.host.port, "--screens", folder, "--trace", str(trace), "--export-dir", folder)
            typed = self.mcp.call("type", text="Hidd3n", row=6, col=53, clear=True)
            self.assertFalse(typed["isError"], text_of(typed))
            self.assertIn("a secret: not shown", typed["structuredContent"]["done"])
            self.assertEqual(typed["structuredContent"]["screen"]["rows"][5][52:58], "******")
            # Keys that type into it, at the cursor, are a secret too.
            pressed = self.mcp.call("press", keys="Zq9")
            self.assertFalse(pressed["isError"], text_of(pressed))
            # A wait reads only its area: a part no model can place, with the echo in it.
            waited = self.mcp.call("wait_for", text="User", area={"row1": 6, "col1": 1, "row2": 6, "col2": 80})
            self.assertFalse(waited["isError"], text_of(waited))
            # An exported test replays the pressed secret from a variable, not as stars.
            exported = self.mcp.call("export_test", format="vt", path="secret.vt")
            self.assertFalse(exported["isError"], text_of(exported))
            script = exported["structuredContent"]["text"]
            self.assertNotIn("Zq9", script)
            self.assertNotIn("***", script)
            self.assertIn("VELNORY_SECRET_", script)
            answers = [typed, pressed, waited, self.mcp.call("screen")]
            answers += [self.mcp.call("snapshot", format=f) for f in ["text", "json", "html", "svg", "ansi"]]
            for answer in answers:
                self.assertNotIn("Hidd3n", json.dumps(answer))
                self.assertNotIn("Zq9", json.dumps(answer))
            self.mcp.close()
            # Nor in the trace: not as typed, and starred in its screens.
            events = [json.loads(line) for line in trace.read_text().splitlines()]
            self.assertNotIn("Hidd3n", json.dumps(events))
            self.assertNotIn("Zq9", json.dumps(events))
            self.assertTrue(any("******" in row for e in events if e["event"] == "screen" for row in e["rows"]))
        self.mcp = Mcp("--port", self.host.port)  # for tearDown

    def test_waits_that_run_out_say_what_did_not_happen(self):
        on = r"on [0-9.]+:" + self.host.port
        cases = [  # arguments, the reason as a regular expression
            ({"text": "Main Menu", "timeout_ms": 200}, f'^"Main Menu" did not appear {on} within 200 ms'),
            ({"texts": ["Main Menu", "Bye"], "timeout_ms": 100}, f'^none of "Main Menu", "Bye" appeared {on} within 100 ms'),
            ({"text": "Sign On", "gone": True, "timeout_ms": 100}, f'^"Sign On" did not go away {on} within 100 ms'),
            ({"text": "Sign On", "area": {"row1": 2, "col1": 1, "row2": 24, "col2": 80}, "timeout_ms": 0},
             rf'^"Sign On" did not appear in \(2, 1, 24, 80\) {on} within 0 ms'),
        ]
        for arguments, reason in cases:
            with self.subTest(arguments=arguments):
                result = self.mcp.call("wait_for", **arguments)
                self.assertTrue(result["isError"])
                self.assertRegex(text_of(result), reason)
                self.assertIn("Sign On", result["structuredContent"]["screen"]["rows"][0])

    def test_waits_that_end(self):
        self.assertEqual(self.mcp.call("wait_for", texts=["Nowhere", "Sign On"])["structuredContent"]["index"], 1)
        self.assertFalse(self.mcp.call("wait_for", text="Nowhere", gone=True, timeout_ms=0)["isError"])
        settled = self.mcp.call("wait_for", settled=True, quiet_ms=100, timeout_ms=5000)
        self.assertFalse(settled["isError"], text_of(settled))
        self.assertIn("Sign On", settled["structuredContent"]["screen"]["rows"][0])

    def test_the_host_refusing_an_action_is_a_tool_error(self):
        for tool, arguments, words in [
            ("type", {"text": "x", "row": 1, "col": 1}, "not in an input field"),
            ("press", {"keys": "[nokey]"}, "did not take the keys"),
        ]:
            with self.subTest(tool=tool):
                result = self.mcp.call(tool, **arguments)
                self.assertTrue(result["isError"])
                self.assertIn(words, text_of(result))

    def test_a_lone_surrogate_on_the_screen_reads_as_a_replacement_character(self):
        # Java strings may hold one; JSON parsers refuse its escape. Typed straight through the C core.
        core = ctypes.CDLL(str(BIN.parent / "lib" / "libvelnoryc.so"))
        core.vel_open.restype = ctypes.c_void_p
        core.vel_input_text.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4 + [ctypes.c_char_p, ctypes.c_int]
        core.vel_close.argtypes = [ctypes.c_void_p]
        terminal = core.vel_open(None, int(self.host.port))
        try:
            units = "a\ud800b".encode("utf-16-le", "surrogatepass") + b"\0\0"
            self.assertEqual(core.vel_input_text(terminal, 6, 53, 0, 0, units, 1), 1)
        finally:
            core.vel_close(terminal)
        self.assertEqual(self.screen()["rows"][5][52:55], "a\ufffdb")

    def test_find_and_snapshots(self):
        found = self.mcp.call("find", text="Sign On")["structuredContent"]
        self.assertEqual(found["count"], 1)
        self.assertEqual(found["places"][0]["row"], 1)
        self.assertEqual(self.mcp.call("find", text="Nowhere")["structuredContent"], {"count": 0, "places": []})
        for format, start in [("text", "+----"), ("plain", " SIGNON"), ("json", '{"rows":'), ("html", "<!DOCTYPE"),
                              ("svg", "<svg"), ("ansi", "\x1b[1;1H SIGNON")]:
            with self.subTest(format=format):
                result = self.mcp.call("snapshot", format=format)
                self.assertFalse(result["isError"])
                self.assertIn(start, text_of(result)[:300])

if __name__ == "__main__":
    unittest.main()
