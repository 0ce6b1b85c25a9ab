package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Consumer;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import qorin.outsideinterface.VelTerm;
import velnory.HostRefusedException;
import velnory.Position;
import velnory.Terminal;
import velnory.TerminalTimeoutException;
import velnory.TextTooLongException;
import velnory.testhost.HostScript;
import velnory.testhost.ProcessorRun;

/**
 * velnory.Terminal through velnoryc, TCP and velnorys to the test host in
 * this JVM: what each method sends and how it reads the answer.
 */
class TerminalTest extends ServedHostTest {
    private Terminal t;

    @BeforeEach
    void open() {
        t = Terminal.open(run.port);
    }

    // The quiet time after an action, the default port and the text limit are the core's, as in the other front ends.
    @Test
    void theConstantsAreTheHeaders() throws IOException {
        final String header = Files.readString(Path.of(System.getProperty("velnory.header")));
        final Map<String, Long> constants = Map.of("VEL_DEFAULT_QUIET_MS", Terminal.ANSWER_QUIET.toMillis(),
            "VEL_DEFAULT_PORT", (long) Terminal.DEFAULT_PORT, "VEL_MAX_TEXT_UNITS", (long) Terminal.MAX_TEXT_UNITS);
        constants.forEach((name, value) -> {
            final Matcher m = Pattern.compile("#define " + name + " (\\d+)").matcher(header);
            assertTrue(m.find(), name + " in velnory.h");
            assertEquals(Long.parseLong(m.group(1)), value, name);
        });
    }

    @AfterEach
    void close() {
        t.close();  // the host serves the next test's terminal
    }

    @Test
    void everyMethodReachesItsHostMethodWithItsArgumentsInOrder() {
        script.answer("getText", "hello").answer("getCursor", new int[] {3, 7});
        for (String m : List.of("checkCursor", "canInput", "inputText", "pressKeys", "checkTextEx", "checkText",
                                "setTimeOut", "resetTerm")) {
            script.answer(m, true);
        }
        assertEquals("hello", t.text(1, 2, 3, 4));
        assertEquals(new Position(3, 7), t.cursor());
        assertTrue(t.atCursor(5, 6));
        assertTrue(t.canInput());
        t.type("typed", 9, 10, true);
        t.type("more");
        t.press("[enter]");
        assertTrue(t.hasTextIn("there", 4, 3, 2, 1));
        assertTrue(t.hasText("anywhere"));
        t.setHostTimeout(30);
        t.reset("term", 5);
        t.reset();
        assertEquals(List.of(HostScript.call("getText", 1, 2, 3, 4), HostScript.call("getCursor", 0, 0),
                             HostScript.call("checkCursor", 5, 6, 0, 0), HostScript.call("canInput"),
                             HostScript.call("inputText", 9, 10, 0, 0, "typed", true),
                             HostScript.call("inputText", 0, 0, 0, 0, "more", false),
                             HostScript.call("pressKeys", "[enter]"),
                             HostScript.call("checkTextEx", 4, 3, 2, 1, "there"),
                             HostScript.call("checkText", "anywhere"), HostScript.call("setTimeOut", 30),
                             HostScript.call("resetTerm", "term", 5), HostScript.call("resetTerm", "", 0)),
                     script.calls());
    }

    @Test
    void aHostsNoIsFalseAndNoTextOrCursorIsEmpty() {
        assertFalse(t.atCursor(1, 1));
        assertFalse(t.canInput());
        assertFalse(t.tryType("x", 1, 1, false));
        assertFalse(t.tryPress("x"));
        assertFalse(t.hasTextIn("x", 1, 1, 1, 1));
        assertFalse(t.hasText("x"));
        assertFalse(t.trySetHostTimeout(1));
        assertFalse(t.tryReset("", 0));
        assertEquals("", t.text(1, 1, 24, 80));       // the host answers null
        assertEquals(new Position(-1, -1), t.cursor());  // null
        assertEquals(10, script.calls().size());

        // The actions' own forms throw, naming the call and its arguments; a secret by its length.
        final Map<String, Executable> refused = new LinkedHashMap<>();
        refused.put("refused type(\"x\", 1, 1, false)", () -> t.type("x", 1, 1, false));
        refused.put("refused type(\"q\\\"uote\", 0, 0, false)", () -> t.type("q\"uote"));
        refused.put("refused typeSecret((6 characters), 7, 53, true)", () -> t.typeSecret("s3cret", 7, 53, true));
        refused.put("refused press(\"[pf99]\")", () -> t.press("[pf99]"));
        refused.put("refused setHostTimeout(1)", () -> t.setHostTimeout(1));
        refused.put("refused reset(\"\", 0)", t::reset);
        refused.forEach((what, call) -> {
            final HostRefusedException e = assertThrows(HostRefusedException.class, call, what);
            assertTrue(e.getMessage().endsWith(what), e.getMessage());
            assertFalse(e.getMessage().contains("s3cret"), e.getMessage());
        });
    }

    @Test
    void textsComeWholeAndTextsGoUpToTheirFirstNul() {
        final Map<String, String> answers = Map.of(
            "", "", "beyond the BMP", "\u00e9\u20ac\ud83d\ude00",
            "longer than VelTerm's 4096", "abcdefghij".repeat(1000),
            "a million units", "x".repeat(1_000_000));
        answers.forEach((what, text) -> {
            script.answer("getText", text);
            assertEquals(text, t.text(1, 1, 24, 80), what);
        });
        script.reset();
        script.answer("pressKeys", true).answer("checkText", true);
        final String limit = "y".repeat(1023);
        t.press("a\u0000b");
        assertTrue(t.hasText(limit));
        assertEquals(List.of(HostScript.call("pressKeys", "a"), HostScript.call("checkText", limit)), script.calls());
    }

    @Test
    void aTextThatGrowsAtEveryAskIsReadWholeInOneRequest() {
        script.onCall(c -> {  // each answer longer than the one before, beyond any room kept
            if (c.method.equals("getText")) script.answer("getText", "x".repeat(3000 * (int) script.count("getText")));
        });
        try {
            assertEquals("x".repeat(3000), t.text(1, 1, 24, 80));
            assertEquals("x".repeat(6000), t.text(1, 1, 24, 80));
            assertEquals(List.of(new Position(1, 1)), t.find("xxxx").subList(0, 1));  // no room of the last text's size
        } finally {
            script.onCall(null);
        }
        assertEquals(3, script.count("getText"));
    }

    @Test
    void findGivesEveryPlaceInReadingOrder() {
        t.withShape(3, 10);
        script.answer("getText", "ab........\n..ab..ab..\n.........a");
        assertEquals(List.of(new Position(1, 1), new Position(2, 3), new Position(2, 7)), t.find("ab"));
        assertEquals(List.of(), t.find("abc"));
        // The same screen as one run of rows x cols units.
        script.answer("getText", "ab..........ab..ab...........a");
        assertEquals(List.of(new Position(1, 1), new Position(2, 3), new Position(2, 7)), t.find("ab"));
        assertEquals(List.of(HostScript.call("getText", 1, 1, 3, 10)), script.calls().subList(0, 1));
        // More places than a first guess holds.
        t.withShape(40, 80);
        script.answer("getText", "a".repeat(40 * 80));
        final List<Position> all = t.find("a");
        assertEquals(40 * 80, all.size());
        assertEquals(new Position(40, 80), all.get(all.size() - 1));
    }

    @Test
    void waitsLookUntilTheHostsAnswerChanges() throws Exception {
        t.withShape(1, 10);
        script.answer("getText", "loading...");
        final Thread later = new Thread(() -> {
            sleep(200);
            script.answer("getText", "ready     ").answer("canInput", true);
        });
        later.start();
        try {
            t.waitFor("ready", Duration.ofSeconds(10));
            t.waitForGone("loading", Duration.ofSeconds(10));
            t.waitInput(Duration.ofSeconds(10));
        } finally {
            later.join(5000);
        }
        assertTrue(script.count("getText") >= 2, "it looked more than once");
    }

    @Test
    void textsOverTheHostsLimitAreRefusedUnsent() {
        final String tooLong = "z".repeat(1024);
        final List<Consumer<Terminal>> calls = List.of(
            x -> x.type(tooLong), x -> x.type(tooLong, 1, 1, true), x -> x.press(tooLong), x -> x.hasText(tooLong),
            x -> x.hasTextIn(tooLong, 1, 1, 1, 1), x -> x.reset(tooLong, 0));
        for (Consumer<Terminal> call : calls) {
            final TextTooLongException e = assertThrows(TextTooLongException.class, () -> call.accept(t));
            assertTrue(e.getMessage().contains("more than 1023 units"), e.getMessage());
        }
        assertEquals(List.of(), script.calls());
        // A text looked for on this side never goes to the host: no limit.
        assertEquals(List.of(), t.find(tooLong));
        assertEquals(List.of(HostScript.call("getText", 1, 1, 24, 80)), script.calls());
    }

    @Test
    void badArgumentsAreRefusedUnsent() {
        assertThrows(NullPointerException.class, () -> t.press(null));
        assertThrows(NullPointerException.class, () -> t.type(null, 1, 1, false));
        assertThrows(NullPointerException.class, () -> t.waitFor("x", null));
        assertThrows(NullPointerException.class, () -> t.snapshot(null));
        assertThrows(IllegalArgumentException.class, () -> t.withShape(0, 80));
        assertThrows(IllegalArgumentException.class, () -> t.withShape(24, 1001));
        assertThrows(IllegalArgumentException.class, () -> t.withTimeouts(Duration.ofMillis(-1), Duration.ZERO));
        assertThrows(IllegalArgumentException.class, () -> t.waitInput(Duration.ofSeconds(-5)));
        assertThrows(IllegalArgumentException.class, () -> t.find(""));
        assertThrows(IllegalArgumentException.class, () -> t.waitFor("", Duration.ZERO));
        assertEquals(List.of(), script.calls());
    }

    @Test
    void aClosedTerminalThrowsAndSendsNothing() {
        t.close();
        t.close();  // twice is fine
        final List<Consumer<Terminal>> calls = List.of(
            x -> x.text(1, 1, 1, 1), Terminal::screen, Terminal::cursor, x -> x.atCursor(1, 1), Terminal::canInput,
            x -> x.type("a"), x -> x.type("a", 1, 1, false), x -> x.press("a"), x -> x.hasText("a"),
            x -> x.hasTextIn("a", 1, 1, 1, 1), x -> x.setHostTimeout(1), Terminal::reset, x -> x.reset("a", 1),
            x -> x.find("a"), x -> x.waitFor("a", Duration.ZERO), x -> x.waitForGone("a", Duration.ZERO),
            x -> x.waitInput(Duration.ZERO), x -> x.snapshot(velnory.Format.TEXT),
            x -> x.withShape(24, 80), x -> x.withTimeouts(Duration.ZERO, Duration.ZERO));
        for (Consumer<Terminal> call : calls) {
            assertThrows(IllegalStateException.class, () -> call.accept(t));
        }
        assertEquals(List.of(), script.calls());
    }

    @Test
    void aCloseFromAnotherThreadWaitsForTheCallUnderWay() throws Exception {
        script.answer("getText", "nothing to see");
        final Thread closer = new Thread(() -> {
            try {
                script.awaitCalls(1, 5000);  // the wait has begun
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            t.close();
        });
        closer.start();
        assertThrows(TerminalTimeoutException.class, () -> t.waitFor("never", Duration.ofMillis(500)));
        closer.join(10_000);
        assertFalse(closer.isAlive());
        assertThrows(IllegalStateException.class, t::canInput);
    }

    @Test
    void aTerminalAndVelTermKeepTheirOwnConnections() throws Exception {
        try (ProcessorRun other = ProcessorRun.serve()) {
            other.host.script.answer("getText", "VelTerm's host");
            script.answer("getText", "the Terminal's host");
            VelTerm.resetport(other.port);
            try {
                for (int i = 0; i < 3; i++) {
                    assertEquals("VelTerm's host", VelTerm.getText(1, 1, 1, 20));
                    assertEquals("the Terminal's host", t.text(1, 1, 1, 20));
                }
            } finally {
                VelTerm.reset();
            }
            assertEquals(3, other.host.script.count("getText"));
            assertEquals(3, script.count("getText"));
        }
    }

    @Test
    void separateTerminalsOnSeparateThreads() throws Exception {
        final int threads = 4, calls = 2000;
        final List<ProcessorRun> runs = new ArrayList<>();
        final List<Thread> workers = new ArrayList<>();
        final List<Throwable> failures = Collections.synchronizedList(new ArrayList<>());
        try {
            for (int i = 0; i < threads; i++) {
                final ProcessorRun r = ProcessorRun.serve();
                runs.add(r);
                final String own = "host " + i;
                final Position at = new Position(i + 1, i + 2);
                r.host.script.record(false).answer("getText", own).answer("getCursor", new int[] {i + 1, i + 2})
                    .answer("pressKeys", true);
                workers.add(new Thread(() -> {
                    try (Terminal mine = Terminal.open(r.port)) {
                        for (int n = 0; n < calls; n++) {
                            assertEquals(own, mine.text(1, 1, 1, 10));
                            mine.press("k");
                            assertEquals(at, mine.cursor());
                        }
                    } catch (Throwable e) {
                        failures.add(e);
                    }
                }, "terminal-" + i));
            }
            workers.forEach(Thread::start);
            for (Thread w : workers) {
                w.join(60_000);
                assertFalse(w.isAlive(), w.getName() + " did not finish");
            }
        } finally {
            runs.forEach(ProcessorRun::close);
        }
        assertEquals(List.of(), failures);
        for (int i = 0; i < threads; i++) {
            assertEquals(calls, runs.get(i).host.script.count("pressKeys"));
            assertEquals(calls, runs.get(i).host.script.count("getCursor"));
        }
    }

    private static void sleep(long ms) {
        try {
            Thread.sleep(ms);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
