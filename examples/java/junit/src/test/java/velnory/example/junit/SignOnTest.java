package velnory.example.junit;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import velnory.Area;
import velnory.Expect;
import velnory.Terminal;
import velnory.junit.VelnoryExtension;

@ExtendWith(VelnoryExtension.class)
class SignOnTest {
    private static final Area MESSAGE_LINE = new Area(24, 1, 24, 80);

    @Test
    void theRightPasswordLeadsToTheMenu(Terminal t) {
        SignOn.as(t, "demo", "demo");
        Expect.that(t).hasText("Signed on as demo.", MESSAGE_LINE).hasCursor(21, 7);
    }

    @Test
    void aWrongPasswordIsRefused(Terminal t) {
        t.type("demo", 6, 53, true);
        t.typeSecret("wrong", 7, 53, true);
        t.press("[enter]");
        Expect.that(t).hasText("User or password not valid.", MESSAGE_LINE).hasNoText("Main Menu");
    }

    @Test
    void f3OnTheMenuSignsOff(Terminal t) {
        SignOn.as(t, "demo", "demo");
        t.press("[pf3]");
        Expect.that(t).hasText("Signed off.").hasText("Sign On");
    }
}
