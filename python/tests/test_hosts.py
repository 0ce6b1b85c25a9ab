"""Several terminals at once, each on its own demo host."""

import threading

import velnory
from screens import look_up, open_lookup, sign_on


def test_two_terminals_on_two_hosts_at_once(start_host):
    alice = start_host("--user", "alice", "--password", "s3cret!", "--delay", "200")
    demo = start_host()
    assert alice.port != demo.port
    names = {}

    def drive(host, user, password, customer):
        with host.terminal(connect_timeout=5, reply_timeout=70) as t:
            sign_on(t, user, password)
            open_lookup(t)
            names[customer] = look_up(t, customer)

    threads = [threading.Thread(target=drive, args=(alice, "alice", "s3cret!", "100002")),
               threading.Thread(target=drive, args=(demo, "demo", "demo", "100005"))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    assert names == {"100002": "Bruno Okafor", "100005": "Emil Hartmann"}

    # Each host kept its own session: one signed on as alice, one as demo.
    with alice.terminal() as a, demo.terminal() as d:
        assert a.has_text("Customer 100002 found.") and d.has_text("Customer 100005 found.")
        assert a.press("[pf3]") and d.press("[pf3]")
        a.wait_for("User: alice")
        d.wait_for("User: demo")


def test_a_wrong_password_is_the_hosts_answer_not_an_error(start_host):
    with start_host("--delay", "0").terminal(reply_timeout=70) as t:
        assert t.type("demo", 6, 53) and t.type("nope", 7, 53) and t.press("[enter]")
        t.wait_for("User or password not valid.")
        assert t.find("Sign On") and not t.find("Main Menu")
