package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayInputStream;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.regex.Pattern;
import javax.xml.parsers.DocumentBuilderFactory;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import velnory.Area;
import velnory.BrokenConnectionException;
import velnory.Format;
import velnory.NoConnectionException;
import velnory.Position;
import velnory.Terminal;
import velnory.TerminalTimeoutException;

/**
 * velnory.Terminal against the demo host, whose application answers a key
 * only after a delay: the waits see its answers come.
 */
class TerminalDemoTest {
    private static final Duration WAIT = Duration.ofSeconds(10);
    private static DemoHost host;
    private Terminal t;

    @BeforeAll
    static void start() throws Exception {
        host = new DemoHost("demo", 300, "--user", "alice", "--password", "s3cret!");
    }

    @AfterAll
    static void stop() throws Exception {
        host.close();
        assertEquals(List.of(), host.jniWarnings());
    }

    @BeforeEach
    void open() {
        t = Terminal.open(host.port).withTimeouts(Duration.ofSeconds(5), Duration.ofSeconds(20));
        t.reset();
    }

    @AfterEach
    void close() {
        t.close();
    }

    @Test
    void theCustomerLookupWithWaits() throws Exception {
        assertTrue(t.hasText("Sign On"));
        assertEquals(List.of(new Position(6, 27)), t.find("User  ."));
        assertEquals(new Position(6, 53), t.cursor());
        assertTrue(t.atCursor(6, 53));
        t.type("alice", 6, 53, true);
        t.type("s3cret!", 7, 53, false);
        t.press("[enter]");
        assertEquals(List.of(), t.find("Main Menu"), "the application has not answered yet");
        t.waitFor("Main Menu", WAIT);
        t.waitInput(WAIT);
        assertTrue(t.hasTextIn("Signed on as alice.", 24, 1, 24, 80));

        t.type("1", 21, 7, true);
        t.press("[enter]");
        t.waitFor("Customer Lookup", WAIT);
        t.type("100001", 5, 28, true);
        t.press("[enter]");
        t.waitFor("Customer 100001 found.", WAIT);
        assertEquals("Ada Lindqvist", t.text(7, 28, 7, 57).trim());

        final List<String> rows = t.screen();
        assertEquals(24, rows.size());
        rows.forEach(r -> assertEquals(80, r.length(), r));
        assertEquals("Troms\u00f8", rows.get(7).substring(27, 57).trim());
        assertEquals(String.join("\n", rows) + "\n", t.snapshot(Format.PLAIN));
        assertTrue(t.snapshot(Format.JSON).contains("Troms\u00f8"));
        assertTrue(t.snapshot(Format.TEXT).contains("Troms\u00f8"));
        for (Format xml : List.of(Format.SVG, Format.HTML)) {
            final String page = t.snapshot(xml);
            assertTrue(page.contains("Troms\u00f8"), xml.name());
            // Whole and well formed.
            DocumentBuilderFactory.newInstance().newDocumentBuilder()
                .parse(new ByteArrayInputStream(page.getBytes(StandardCharsets.UTF_8)));
        }

        t.press("[pf3]");
        t.waitForGone("Customer Lookup", WAIT);
        t.press("[pf3]");
        t.waitFor("Signed off.", WAIT);
    }

    @Test
    void waitsThatDoNotHappenTimeOutWithinTheirBound() {
        final List<Map.Entry<String, Runnable>> waits = List.of(
            named("On no screen at all", () -> t.waitFor("On no screen at all", Duration.ofMillis(500))),
            named("Sign On", () -> t.waitForGone("Sign On", Duration.ofMillis(500))),
            named("Sign On", () -> t.waitFor("Sign On", new Area(2, 1, 24, 80), Duration.ofMillis(500))),
            named("Main Menu", () -> t.waitForAny(Duration.ofMillis(500), "Main Menu", "Customer Lookup")),
            named("nowhere", () -> t.waitFor(Pattern.compile("nowhere"), Duration.ofMillis(500))),
            named("", () -> t.waitForChange(Duration.ofMillis(500))),
            named("it stood at 6, 53", () -> t.waitForCursor(1, 1, Duration.ofMillis(500))));
        for (Map.Entry<String, Runnable> named : waits) {
            final Runnable wait = named.getValue();
            final long started = System.nanoTime();
            final TerminalTimeoutException e = assertThrows(TerminalTimeoutException.class, wait::run);
            final long tookMs = (System.nanoTime() - started) / 1_000_000;
            assertTrue(tookMs >= 500, "gave up after " + tookMs + " ms");
            assertTrue(tookMs < 500 + 5000, "took " + tookMs + " ms");  // one poll and one round trip over, loosely
            assertTrue(e.getMessage().contains("500 ms") && e.getMessage().contains(named.getKey()), e.getMessage());
        }
        t.waitFor("Sign On", Duration.ZERO);  // one look, and it is there
    }

    @Test
    void aCursorThatMovesWithoutTheScreenIsWaitedFor() {
        final List<String> screen = t.screen();
        final long id = t.screenId();
        t.press("[tab]");  // from the user's field to the password's: the screen stays as it was
        t.waitForCursor(7, 53, WAIT);
        assertEquals(screen, t.screen());
        assertNotEquals(id, t.screenId());  // the cursor is part of the screen's id
    }

    @Test
    void theHostsAnswerIsWaitedForAfterAnAction() {
        t.type("alice", 6, 53, true);
        t.type("s3cret!", 7, 53, true);
        t.press("[enter]");
        assertTrue(t.waitForAnswer(null, WAIT).toMillis() >= Terminal.ANSWER_QUIET.toMillis());
        assertTrue(String.join("\n", t.screen()).contains("Main Menu"));
    }

    private static Map.Entry<String, Runnable> named(String what, Runnable wait) {
        return Map.entry(what, wait);
    }

    @Test
    void theWaitsSeeTheApplicationAnswerLate() {
        t.type("alice", 6, 53, true);
        t.typeSecret("s3cret!", 7, 53, false);
        t.press("[enter]");
        t.waitForChange(WAIT);  // the message line blanks while the application works
        assertEquals(1, t.waitForAny(WAIT, "User or password not valid.", "Main Menu"));
        t.waitUntilSettled(Duration.ofMillis(100), WAIT);
        t.waitFor(Pattern.compile("Signed on as \\w+\\."), new Area(24, 1, 24, 80), WAIT);
        assertEquals(0, t.waitForAny(List.of("Main Menu", "Sign On"), new Area(1, 1, 1, 80), WAIT));

        final List<List<String>> seen = new ArrayList<>();
        t.waitUntil(rows -> seen.add(rows), new Area(20, 3, 21, 12), WAIT);
        assertEquals(List.of(List.of(t.text(20, 3, 20, 12), t.text(21, 3, 21, 12))), seen);
        final IllegalStateException boom = new IllegalStateException("the test broke");
        assertSame(boom, assertThrows(IllegalStateException.class, () -> t.waitUntil(rows -> {
            throw boom;
        }, null, WAIT)), "a test's exception ends the wait and comes out of it");
        assertTrue(t.canInput(), "the terminal goes on");
    }

    @Test
    void twoTerminalsOnTwoHostsAtOnce() throws Exception {
        try (DemoHost other = new DemoHost("other", 50);
             Terminal second = Terminal.open(other.port).withTimeouts(Duration.ofSeconds(5), Duration.ofSeconds(20))) {
            t.type("alice", 6, 53, true);
            second.type("demo", 6, 53, true);
            t.type("s3cret!", 7, 53, true);
            second.type("demo", 7, 53, true);
            second.press("[enter]");
            t.press("[enter]");
            second.waitFor("Signed on as demo.", WAIT);
            t.waitFor("Signed on as alice.", WAIT);
            assertEquals(List.of(), t.find("demo."));
            assertEquals(List.of(), second.find("alice"));
            second.press("[pf3]");
            second.waitFor("Signed off.", WAIT);
            assertTrue(t.hasText("Main Menu"));
            other.close();
            assertEquals(List.of(), other.jniWarnings());
        }
    }

    @Test
    void aHostThatStopsDuringACallBreaksTheConnection() throws Exception {
        try (DemoHost doomed = new DemoHost("doomed", 50); Terminal d = Terminal.open(doomed.port)) {
            d.setHostTimeout(10_000);  // its check waits that long for a text that never comes
            final Thread killer = new Thread(() -> {
                try {
                    Thread.sleep(300);
                    doomed.kill();
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            });
            killer.start();
            final BrokenConnectionException e = assertThrows(BrokenConnectionException.class,
                                                             () -> d.hasText("never there"));
            killer.join(15_000);
            assertTrue(e.getMessage().contains(":" + doomed.port), e.getMessage());
            assertThrows(NoConnectionException.class, d::canInput);
        }
    }
}
