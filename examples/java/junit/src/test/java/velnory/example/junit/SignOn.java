package velnory.example.junit;

import velnory.Expect;
import velnory.Terminal;

/** The demo application's sign-on, as the example tests use it. */
final class SignOn {
    private SignOn() {}

    /** Signs on as {@code user} and waits for the menu. */
    static void as(Terminal t, String user, String password) {
        t.type(user, 6, 53, true);
        t.typeSecret(password, 7, 53, true);  // a trace keeps its length only
        t.press("[enter]");
        Expect.that(t).hasText("Main Menu");
    }
}
