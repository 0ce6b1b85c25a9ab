"""The Python side of one golden screen shared with Java (golden_across.py
runs it against the host and folder the Java side uses): the sign-on
screen with the user field masked. Java types another user there, so the
two files agree only when both mask alike."""

from velnory import expect

USER = (6, 53, 6, 62)


def test_sign_on_screen(terminal):
    terminal.type("alice", 6, 53, clear=True)
    expect(terminal).to_have_text("alice", area=USER)
    expect(terminal, timeout=2).to_match_screen("sign-on", mask=[USER])
