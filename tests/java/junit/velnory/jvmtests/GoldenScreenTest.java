package velnory.jvmtests;

import java.time.Duration;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import velnory.Area;
import velnory.Expect;
import velnory.Terminal;
import velnory.junit.VelnoryExtension;

/**
 * The Java side of one golden screen shared with Python (golden_across.py
 * runs it against the host and folder the Python side uses): the sign-on
 * screen with the user field masked. Python types another user there, so
 * the two files agree only when both mask alike.
 */
@ExtendWith(VelnoryExtension.class)
class GoldenScreenTest {
    @Test
    void signOnScreen(Terminal t) {
        final Area user = new Area(6, 53, 6, 62);
        t.type("bob", 6, 53, true);
        Expect.that(t).hasText("bob", user).within(Duration.ofSeconds(2)).matchesScreen("sign-on", user);
    }
}
