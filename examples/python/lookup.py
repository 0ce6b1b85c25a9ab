#!/usr/bin/env python3
"""Signs on to the demo host, opens the customer lookup, reads one record and
prints it, then signs off. Python over the velnory package.

    lookup.py [--port N] [--user NAME] [--password WORD] [--timeout MS] [CUSTOMER]

The time-out (default 5000 ms) bounds each wait for the application's answer.

Exit status: 0 when the record was found and printed, 1 when a step did not
work, 2 without a host or on bad usage.
"""

import sys

import velnory

USAGE = "usage: lookup.py [--port N] [--user NAME] [--password WORD] [--timeout MS] [CUSTOMER]"

# Where the demo application's fields lie (row, column).
USER, PASSWORD, SELECTION, NUMBER = (6, 53), (7, 53), (21, 7), (5, 28)
NAME_ROW, CITY_ROW, BALANCE_ROW, RESULT_COL, RESULT_END = 7, 8, 9, 28, 57
MESSAGE_LINE = (24, 1, 24, 80)


class Failed(Exception):
    pass


def parse(argv):
    options = {"--port": "12081", "--user": "demo", "--password": "demo", "--timeout": "5000"}
    customer = "100001"
    i = 0
    while i < len(argv):
        if argv[i] in options and i + 1 < len(argv):
            options[argv[i]] = argv[i + 1]
            i += 2
        elif not argv[i].startswith("-"):
            customer = argv[i]
            i += 1
        else:
            raise ValueError(argv[i])
    return int(options["--port"]), options["--user"], options["--password"], int(options["--timeout"]), customer


def step(ok, what):
    if not ok:
        raise Failed(f"failed: {what}")


def lookup(t, user, password, timeout_ms, customer):
    seconds = timeout_ms / 1000
    t.set_host_timeout(timeout_ms)
    t.reset()
    t.wait_for("Sign On", seconds)
    step(t.type(user, *USER, clear=True), "type the user")
    step(t.type(password, *PASSWORD, clear=True), "type the password")
    step(t.press("[enter]"), "press Enter")
    t.wait_input(seconds)
    if not t.find("Main Menu"):
        raise Failed("sign-on failed: " + t.text(*MESSAGE_LINE).strip())

    step(t.type("1", *SELECTION, clear=True), "choose the lookup")
    step(t.press("[enter]"), "press Enter")
    t.wait_for("Customer Lookup", seconds)

    step(t.type(customer, *NUMBER, clear=True), "type the customer number")
    step(t.press("[enter]"), "press Enter")
    # Enter blanks the message line; it shows the answer once it has come.
    t.wait_for(f"Customer {customer}", seconds, area=MESSAGE_LINE)
    if t.find("not found"):
        raise Failed(t.text(*MESSAGE_LINE).strip())
    name, city, balance = (t.text(row, RESULT_COL, row, RESULT_END).strip()
                           for row in (NAME_ROW, CITY_ROW, BALANCE_ROW))
    print(f"customer {customer}: {name}, {city}, balance {balance}")

    step(t.press("[pf3]"), "F3 to the menu")
    t.wait_for("Main Menu", seconds)
    step(t.press("[pf3]"), "F3 to sign off")
    t.wait_for("Signed off.", seconds)


def main(argv):
    # The records hold names such as "Tromsø", whatever the locale says.
    sys.stdout.reconfigure(encoding="utf-8")
    sys.stderr.reconfigure(encoding="utf-8")
    try:
        port, user, password, timeout_ms, customer = parse(argv)
    except ValueError:
        print(USAGE, file=sys.stderr)
        return 2
    # A reply takes at most the host's time-out: bound it with room to spare.
    with velnory.Terminal(port, connect_timeout=5.0, reply_timeout=timeout_ms / 1000 + 10) as t:
        try:
            lookup(t, user, password, timeout_ms, customer)
        except velnory.NoConnection:
            print(f"lookup: no demo host on port {port}", file=sys.stderr)
            return 2
        except (Failed, velnory.Error) as e:
            print(f"lookup: {e}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
