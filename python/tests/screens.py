"""Steps through the demo application's screens, shared by the tests."""

import os

import velnory


def press_sign_on(t: velnory.Terminal) -> None:
    """Back to the sign-on screen, the demo user's fields filled, Enter pressed."""
    assert t.reset()
    assert t.type("demo", 6, 53) and t.type("demo", 7, 53)
    assert t.press("[enter]")


def sign_on(t: velnory.Terminal, user: str = "demo", password: str = "demo") -> None:
    assert t.type(user, 6, 53, clear=True)
    assert t.type(password, 7, 53, clear=True)
    assert t.press("[enter]")
    t.wait_for("Main Menu", timeout=10)


def open_lookup(t: velnory.Terminal) -> None:
    assert t.type("1", 21, 7, clear=True)
    assert t.press("[enter]")
    t.wait_for("Customer Lookup", timeout=10)


def look_up(t: velnory.Terminal, customer: str) -> str:
    """The name on the lookup screen for `customer`."""
    assert t.type(customer, 5, 28, clear=True)
    assert t.press("[enter]")
    t.wait_for(f"Customer {customer}", timeout=10, area=(24, 1, 24, 80))
    return t.text(7, 28, 7, 57).strip()


def alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True
