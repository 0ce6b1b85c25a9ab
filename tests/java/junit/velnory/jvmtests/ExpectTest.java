package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Function;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;
import org.opentest4j.AssertionFailedError;
import velnory.Area;
import velnory.Expect;
import velnory.Terminal;
import velnory.junit.VelnoryExtension;

/**
 * velnory.Expect against the demo host (its application answers 300 ms
 * after a key), through the extension: expectations that hold once the
 * screen changes late, and ones that never do.
 */
@ExtendWith(VelnoryExtension.class)
class ExpectTest {
    private static final Duration SHORT = Duration.ofMillis(300);

    @TempDir
    Path screens;

    @AfterEach
    void noScreensProperties() {
        System.clearProperty("velnory.screens");
        System.clearProperty("velnory.updateScreens");
    }

    @Test
    void expectationsWaitForAScreenThatComesLate(Terminal t) {
        t.type("demo", 6, 53, true);
        t.typeSecret("demo", 7, 53, true);
        t.press("[enter]");
        Expect.that(t).hasText("Main Menu").hasNoText("Sign On")
            .hasText(Pattern.compile("Signed on as \\w+\\."), new Area(24, 1, 24, 80))
            .hasText("Main Menu", new Area(1, 1, 1, 80)).hasNoText(Pattern.compile("User +\\."))
            .acceptsInput().hasCursor(21, 7);
        t.type("1", 21, 7, true);
        t.press("[enter]");
        Expect.that(t).hasCursor(5, 28);  // the cursor moves with the next screen
    }

    @Test
    void aScreenThatNeverChangesFailsEachExpectationWithExpectedAndActual(Terminal t) {
        final Map<String, Function<Expect, Expect>> never = new LinkedHashMap<>();
        never.put("\"Main Menu\" to appear", e -> e.hasText("Main Menu"));
        never.put("/Customer \\d+/ to appear", e -> e.hasText(Pattern.compile("Customer \\d+")));
        never.put("\"Sign On\" to appear in rows 2-24, columns 1-80", e -> e.hasText("Sign On", new Area(2, 1, 24, 80)));
        never.put("\"Sign On\" to go", e -> e.hasNoText("Sign On"));
        never.put("/S.gn/ to go", e -> e.hasNoText(Pattern.compile("S.gn")));
        // A pattern matches within one row, as in Python and velterm: one that
        // would match only across a row's end never does.
        never.put("/SIGNON[\\s\\S]*User/ to appear", e -> e.hasText(Pattern.compile("SIGNON[\\s\\S]*User")));
        never.put("the cursor at Position[row=21, col=7]", e -> e.hasCursor(21, 7));
        never.forEach((what, expectation) -> {
            final long started = System.nanoTime();
            final AssertionFailedError e = assertThrows(AssertionFailedError.class,
                                                        () -> expectation.apply(Expect.that(t).within(SHORT)), what);
            final long ms = (System.nanoTime() - started) / 1_000_000;
            assertTrue(ms >= SHORT.toMillis(), what + " gave up after " + ms + " ms");
            assertTrue(e.getMessage().startsWith("expected " + what + " within 300 ms"), e.getMessage());
            assertTrue(e.getMessage().contains("Sign On"), what + ": the screen is in the message");
            assertTrue(e.isExpectedDefined() && e.isActualDefined(), what);
            if (!what.startsWith("the cursor")) {
                assertTrue(e.getActual().getStringRepresentation().contains(what.contains("rows 2-24") ? "User" : "Sign On"),
                           what + ": " + e.getActual().getStringRepresentation());
            }
        });
        assertEquals("Main Menu", assertThrows(AssertionFailedError.class,
            () -> Expect.that(t).within(SHORT).hasText("Main Menu")).getExpected().getValue());
    }

    @Test
    void goldenScreensAreWrittenWhenAskedAndComparedWithMasksBlanked(Terminal t) throws Exception {
        System.setProperty("velnory.screens", screens.toString());
        final AssertionFailedError missing = assertThrows(AssertionFailedError.class,
            () -> Expect.that(t).within(SHORT).matchesScreen("sign-on"));
        assertTrue(missing.getMessage().contains("-Dvelnory.updateScreens=true"), missing.getMessage());

        final Area user = new Area(6, 53, 6, 62);
        t.type("alice", 6, 53, true);
        System.setProperty("velnory.updateScreens", "true");
        Expect.that(t).matchesScreen("sign-on", user);
        System.clearProperty("velnory.updateScreens");
        final List<String> golden = Files.readAllLines(screens.resolve("sign-on.txt"));
        assertEquals(24, golden.size());
        assertFalse(golden.get(5).contains("alice"), "the mask is blanked");
        golden.forEach(row -> assertFalse(row.endsWith(" "), "rows without their trailing blanks: |" + row + "|"));
        // The same screen with its rows padded to the width (as an editor may
        // keep them) is the same golden screen: both sides are compared stripped.
        final List<String> padded = new java.util.ArrayList<>();
        for (String row : golden) padded.add(row + " ".repeat(80 - row.length()));
        Files.writeString(screens.resolve("sign-on-padded.txt"), String.join("\n", padded) + "\n");
        Expect.that(t).within(SHORT).matchesScreen("sign-on-padded", user);

        t.type("bob", 6, 53, true);  // only the masked field differs
        Expect.that(t).within(SHORT).matchesScreen("sign-on", user);
        final AssertionFailedError e = assertThrows(AssertionFailedError.class,
            () -> Expect.that(t).within(SHORT).matchesScreen("sign-on"));
        assertTrue(e.getMessage().contains(" 6 - |") && e.getMessage().contains(" 6 + |"), e.getMessage());
        assertTrue(e.getActual().getStringRepresentation().contains("bob"));
        // The names Python's to_match_screen refuses, refused alike.
        for (String name : new String[] {"../up", "a/b", "", ".hidden", "-opt"})
            assertThrows(IllegalArgumentException.class, () -> Expect.that(t).matchesScreen(name), name);
    }

    @Test
    void softFailuresAreKeptUntilAskedFor(Terminal t) {
        Expect.soft(t).within(SHORT).hasText("First").hasText("Sign On").within(SHORT).hasText("Second");
        final List<AssertionError> failures = Expect.softFailures(t);
        assertEquals(2, failures.size());
        assertTrue(failures.get(1).getMessage().contains("\"Second\""));
        assertEquals(List.of(), Expect.softFailures(t), "taken once");
        Expect.verifySoft(t);  // nothing left
    }
}
