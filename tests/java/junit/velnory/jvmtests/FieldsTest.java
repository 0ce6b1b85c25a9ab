package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.time.Duration;
import java.util.Map;
import java.util.Optional;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.opentest4j.AssertionFailedError;
import velnory.Expect;
import velnory.Field;
import velnory.FieldException;
import velnory.Terminal;
import velnory.TerminalException;
import velnory.junit.VelnoryExtension;

/**
 * Screens by name and fields by label from Java, on the demo host with its
 * screen models (velnory.screenModels): the sign-on and the lookup without
 * a row or column, and what a field that is not there says.
 */
@ExtendWith(VelnoryExtension.class)
class FieldsTest {
    @Test
    void signsOnAndLooksUpByScreenNamesAndLabels(Terminal t) {
        Expect.that(t).isOn("Sign On");
        t.fill(Map.of("Password", "demo", "User", "demo"));
        t.press("[enter]");
        Expect.that(t).within(Duration.ofSeconds(10)).isOn("Main Menu");
        t.fill(Map.of("Selection", "1"));
        t.press("[enter]");
        Expect.that(t).within(Duration.ofSeconds(10)).isOn("Customer Lookup");
        t.fill(Map.of("Customer number", "100003"));
        t.press("[enter]");
        Expect.that(t).within(Duration.ofSeconds(10)).hasField("Name", "Chen Mei");
        assertEquals(new Field("Name", 7, 28, 30, "Chen Mei", false, true), t.field("Name"));
        assertEquals(Optional.of("Customer Lookup"), t.screenName());
        final FieldException readOnly = assertThrows(FieldException.class, () -> t.fill(Map.of("Name", "x")));
        assertEquals(FieldException.Reason.READ_ONLY, readOnly.reason());
    }

    @Test
    void aFieldThatIsNotThereNamesTheScreenAndShowsIt(Terminal t) {
        final FieldException e = assertThrows(FieldException.class, () -> t.field("Name"));
        assertEquals(FieldException.Reason.NO_SUCH_FIELD, e.reason());
        assertTrue(e.getMessage().startsWith("no field \"Name\" on the screen \"Sign On\" (its fields: \"User\", \"Password\")"),
                   e.getMessage());
        assertTrue(e.getMessage().contains("User  . . . . . . . . . ."), e.getMessage());
        t.addScreen("{\"name\": \"Sign On\", \"identify\": \"Sign On\", \"fields\": ["
                    + "{\"name\": \"Account\", \"label\": \"Account\", \"length\": 8}]}");
        assertEquals(FieldException.Reason.LABEL_NOT_FOUND,
                     assertThrows(FieldException.class, () -> t.fill(Map.of("Account", "x"))).reason());
        final AssertionFailedError on = assertThrows(AssertionFailedError.class,
            () -> Expect.that(t).within(Duration.ofMillis(100)).isOn("Main Menu"));
        assertTrue(on.getMessage().contains("it showed \"Sign On\""), on.getMessage());
        final TerminalException unreadable = assertThrows(velnory.TerminalFileException.class,
            () -> t.loadScreens(java.nio.file.Path.of("no-such-models.json")));
        assertTrue(unreadable.getMessage().contains("no-such-models.json: cannot be read"), unreadable.getMessage());
    }
}
