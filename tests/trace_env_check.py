"""Checks the traces that VELNORY_TRACE=DIR made: one file or more named
velnory-PID-N.jsonl, each a trace from its start line (version 1) on, every
line one JSON object, and among their calls every name given.

usage: trace_env_check.py DIR [--ended] NAME...
  --ended  each trace must also end with its closing line
"""
import json
import pathlib
import re
import sys


def main(argv):
    directory, names = pathlib.Path(argv[1]), argv[2:]
    ended = "--ended" in names
    names = [n for n in names if n != "--ended"]
    files = sorted(directory.glob("velnory-*.jsonl"))
    assert files, f"no trace in {directory}"
    seen = set()
    for f in files:
        assert re.fullmatch(r"velnory-[0-9]+-[0-9]+\.jsonl", f.name), f.name
        events = [json.loads(line) for line in f.read_text(encoding="utf-8").splitlines()]
        assert events and events[0]["event"] == "start" and events[0]["version"] == 1, f
        if ended:
            assert events[-1]["event"] == "end", f"{f} has no closing line"
        for e in events:
            if e["event"] == "call":
                seen.add(e["call"])
                assert isinstance(e["status"], str) and e["status"].startswith("VEL_"), e
    missing = set(names) - seen
    assert not missing, f"no call of {sorted(missing)} in {[f.name for f in files]}; seen {sorted(seen)}"
    print(f"{len(files)} trace(s), calls {sorted(seen)}")


if __name__ == "__main__":
    main(sys.argv)
