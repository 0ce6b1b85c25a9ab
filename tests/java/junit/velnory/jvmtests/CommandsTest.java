package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static velnory.testhost.WireClient.bytes;
import static velnory.testhost.WireClient.concat;
import static velnory.testhost.WireClient.hex;
import static velnory.testhost.WireClient.ints;
import static velnory.testhost.WireClient.text;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import velnory.testhost.HostScript;
import velnory.testhost.HostScript.Call;
import velnory.testhost.LogLines;
import velnory.testhost.WireClient;

/**
 * Every command from its request bytes through JNI to the host method and
 * back to its reply bytes, against one processor run of the test host.
 */
class CommandsTest extends ServedHostTest {

    private static void assertReply(byte[] expected, byte[] actual) {
        assertArrayEquals(expected, actual, () -> "expected " + hex(expected) + ", got " + hex(actual));
    }

    /** Sends one request on a new connection; the reply of {@code replyLength} bytes. */
    private static byte[] exchange(byte[] request, int replyLength) throws Exception {
        try (WireClient c = run.connect()) {
            return c.exchange(request, replyLength);
        }
    }

    private static byte[] textReply(byte[] request) throws Exception {
        try (WireClient c = run.connect()) {
            return c.send(request).readText();
        }
    }

    static Stream<Arguments> commands() {
        final int min = Integer.MIN_VALUE;
        final int max = Integer.MAX_VALUE;
        return Stream.of(
            Arguments.of("getText", "Hi", ints(0, 1, 2, 3, 4),
                         HostScript.call("getText", 1, 2, 3, 4), bytes(4, 0, 0, 0, 'H', 0, 'i', 0)),
            Arguments.of("getText", "\u00e9\u20ac\ud83d\ude00", ints(0, -1, min, max, 0),
                         HostScript.call("getText", -1, min, max, 0),
                         concat(ints(8), "\u00e9\u20ac\ud83d\ude00".getBytes(StandardCharsets.UTF_16LE))),
            Arguments.of("getCursor", new int[] {3, 7}, ints(1),
                         HostScript.call("getCursor", 0, 0), ints(3, 7)),
            Arguments.of("checkCursor", true, ints(2, 5, 6, 7, 8),
                         HostScript.call("checkCursor", 5, 6, 7, 8), bytes(1)),
            Arguments.of("checkCursor", false, ints(2, min, -1, 0, max),
                         HostScript.call("checkCursor", min, -1, 0, max), bytes(0)),
            Arguments.of("canInput", true, ints(3), HostScript.call("canInput"), bytes(1)),
            Arguments.of("canInput", false, ints(3), HostScript.call("canInput"), bytes(0)),
            Arguments.of("inputText", true, concat(ints(4, 1, 2, 3, 4, 1), text("ab")),
                         HostScript.call("inputText", 1, 2, 3, 4, "ab", true), bytes(1)),
            Arguments.of("inputText", false, concat(ints(4, 9, 8, 7, 6, 0), text("\u4e2d\u6587")),
                         HostScript.call("inputText", 9, 8, 7, 6, "\u4e2d\u6587", false), bytes(0)),
            Arguments.of("inputText", true, concat(ints(4, 1, 2, 3, 4), bytes(0, 1, 0, 0), text("x")),
                         HostScript.call("inputText", 1, 2, 3, 4, "x", false), bytes(1)),
            Arguments.of("inputText", true, concat(ints(4, 1, 2, 3, 4, 2), ints(0)),
                         HostScript.call("inputText", 1, 2, 3, 4, "", true), bytes(1)),
            Arguments.of("pressKeys", true, concat(ints(5), text("ab")),
                         HostScript.call("pressKeys", "ab"), bytes(1)),
            Arguments.of("pressKeys", true, concat(ints(5, 3), bytes('A', 0, 'B')),
                         HostScript.call("pressKeys", "A"), bytes(1)),
            Arguments.of("pressKeys", true, concat(ints(5), text("a\u0000b")),
                         HostScript.call("pressKeys", "a"), bytes(1)),
            Arguments.of("checkTextEx", true, concat(ints(6, 4, 3, 2, 1), text("xyz")),
                         HostScript.call("checkTextEx", 4, 3, 2, 1, "xyz"), bytes(1)),
            Arguments.of("checkText", true, concat(ints(7), text("abc")),
                         HostScript.call("checkText", "abc"), bytes(1)),
            Arguments.of("setTimeOut", true, bytes(8, 0, 0, 0, 0x1e, 0, 0, 0),
                         HostScript.call("setTimeOut", 30), bytes(1)),
            Arguments.of("setTimeOut", false, ints(8, -30),
                         HostScript.call("setTimeOut", -30), bytes(0)),
            Arguments.of("resetTerm", true, concat(ints(9), text("t"), ints(5)),
                         HostScript.call("resetTerm", "t", 5), bytes(1)),
            Arguments.of("resetTerm", true, ints(9, -4, 77),
                         HostScript.call("resetTerm", "", 77), bytes(1)));
    }

    @ParameterizedTest(name = "{0} answering {1}: {3}")
    @MethodSource("commands")
    void eachCommandReachesItsMethodAndAnswers(String method, Object answer, byte[] request, Call expected,
                                               byte[] reply) throws Exception {
        script.answer(method, answer);
        final byte[] actual = method.equals("getText") ? textReply(request) : exchange(request, reply.length);
        assertReply(reply, actual);
        assertEquals(List.of(expected), script.calls());
    }

    @Test
    void allCommandsInARowOnOneConnection() throws Exception {
        script.answer("canInput", true).answer("getText", "z").answer("getCursor", new int[] {1, 2});
        try (WireClient c = run.connect()) {
            for (int round = 0; round < 3; round++) {
                assertReply(concat(ints(2), bytes('z', 0)), c.send(ints(0, 1, 1, 24, 80)).readText());
                assertReply(ints(1, 2), c.exchange(ints(1), 8));
                assertReply(bytes(1), c.exchange(ints(3), 1));
                assertReply(bytes(0), c.exchange(concat(ints(5), text("k")), 1));
            }
        }
        assertEquals(12, script.calls().size());
    }

    static Stream<Arguments> texts() {
        return Stream.of(Arguments.of(null, ints(0)), Arguments.of("", ints(0)),
                         Arguments.of("AB\u0000C", bytes(4, 0, 0, 0, 'A', 0, 'B', 0)),
                         Arguments.of("\u0000", ints(0)));
    }

    @ParameterizedTest
    @MethodSource("texts")
    void getTextCutsAtTheFirstNulAndAnswersNullAsEmpty(String answer, byte[] reply) throws Exception {
        script.answer("getText", answer);
        assertReply(reply, textReply(ints(0, 1, 1, 24, 80)));
    }

    @Test
    void getTextRepliesALongStringWhole() throws Exception {
        final String big = "0123456789".repeat(1000);
        script.answer("getText", big);
        assertReply(concat(ints(20000), big.getBytes(StandardCharsets.UTF_16LE)), textReply(ints(0, 0, 0, 0, 0)));
    }

    static Stream<Arguments> cursors() {
        return Stream.of(Arguments.of(new int[] {3, 7}, ints(3, 7)), Arguments.of(new int[] {-1, 0}, ints(-1, 0)),
                         Arguments.of(new int[] {1, 2, 3}, ints(-1, -1)), Arguments.of(new int[] {}, ints(-1, -1)),
                         Arguments.of(null, ints(-1, -1)));
    }

    @ParameterizedTest
    @MethodSource("cursors")
    void getCursorAnswersTwoElementsOrMinusOnes(int[] answer, byte[] reply) throws Exception {
        script.answer("getCursor", answer);
        assertReply(reply, exchange(ints(1), 8));
    }

    @Test
    void requestTextsOfTheLimitAndBeyond() throws Exception {
        final String limit = "x".repeat(1023);
        final String over = "y".repeat(1024);
        script.answer("pressKeys", true);
        try (WireClient c = run.connect()) {
            assertReply(bytes(1), c.exchange(concat(ints(5), text(limit)), 1));
            assertReply(bytes(0), c.exchange(concat(ints(5), text(over)), 1));
            assertReply(bytes(1), c.exchange(concat(ints(5), text("next")), 1));
        }
        assertEquals(List.of(HostScript.call("pressKeys", limit), HostScript.call("pressKeys", "next")),
                     script.calls());
    }

    @Test
    void aTextSentAgainOrChangedReachesTheHostAsSent() throws Exception {
        for (String m : List.of("pressKeys", "checkTextEx", "checkText", "inputText", "resetTerm")) {
            script.answer(m, true);
        }
        final String[] keys = {"ab", "ab", "abc", "ab", "a", "\u4e2d", "\u4e2d", "ab"};
        try (WireClient c = run.connect()) {
            for (String k : keys) {
                assertReply(bytes(1), c.exchange(concat(ints(5), text(k)), 1));
            }
            // The same text through other commands, and an empty one between.
            assertReply(bytes(1), c.exchange(concat(ints(6, 1, 2, 3, 4), text("ab")), 1));
            assertReply(bytes(1), c.exchange(concat(ints(4, 1, 2, 3, 4, 1), ints(0)), 1));
            assertReply(bytes(1), c.exchange(concat(ints(7), text("ab")), 1));
            assertReply(bytes(1), c.exchange(concat(ints(9), text("ab"), ints(2)), 1));
        }
        try (WireClient c = run.connect()) {  // a new connection to the same run
            assertReply(bytes(1), c.exchange(concat(ints(5), text("ab")), 1));
        }
        final List<Call> expected = new java.util.ArrayList<>();
        for (String k : keys) {
            expected.add(HostScript.call("pressKeys", k));
        }
        expected.addAll(List.of(HostScript.call("checkTextEx", 1, 2, 3, 4, "ab"),
                                HostScript.call("inputText", 1, 2, 3, 4, "", true), HostScript.call("checkText", "ab"),
                                HostScript.call("resetTerm", "ab", 2), HostScript.call("pressKeys", "ab")));
        assertEquals(expected, script.calls());
    }

    /** Runs {@code body} with System.err captured; what it printed. */
    private static String capturingStderr(ThrowingRunnable body) throws Exception {
        final PrintStream saved = System.err;
        final ByteArrayOutputStream captured = new ByteArrayOutputStream();
        System.setErr(new PrintStream(captured, true, StandardCharsets.UTF_8));
        try {
            body.run();
        } finally {
            System.setErr(saved);
        }
        final String text = captured.toString(StandardCharsets.UTF_8);
        saved.print(text);  // still shown in the test's output
        return text;
    }

    interface ThrowingRunnable {
        void run() throws Exception;
    }

    @Test
    void aThrowingHostMethodAnswersAsFailedAndTheNextRequestIsServed() throws Exception {
        script.answer("canInput", true);
        for (String m : List.of("getText", "getCursor", "checkText", "resetTerm")) {
            final IllegalStateException e = new IllegalStateException("host failure in " + m);
            e.setStackTrace(new StackTraceElement[0]);  // keeps the test output short
            script.fail(m, e);
        }
        try (WireClient c = run.connect()) {
            final String err = capturingStderr(() -> {
                assertReply(ints(0), c.send(ints(0, 1, 2, 3, 4)).readText());
                assertReply(bytes(1), c.exchange(ints(3), 1));
                assertReply(ints(-1, -1), c.exchange(ints(1), 8));
                assertReply(bytes(0), c.exchange(concat(ints(7), text("t")), 1));
                assertReply(bytes(0), c.exchange(concat(ints(9), text("t"), ints(1)), 1));
                assertReply(bytes(1), c.exchange(ints(3), 1));
            });
            for (String m : List.of("getText", "getCursor", "checkText", "resetTerm")) {
                assertTrue(err.contains("java.lang.IllegalStateException: host failure in " + m),
                           "described on the error output: " + m);
            }
        }
        assertEquals(6, script.calls().size());
    }

    @Test
    void checkTextWritesItsThreeLinesInOrder() throws Exception {
        final LogLines log = LogLines.server();
        script.answer("checkText", true);
        final int before = log.count();
        assertReply(bytes(1), exchange(concat(ints(7), text("abc")), 1));
        assertEquals(List.of("java check text BEGIN", "java check text return", "cpp check text return"),
                     log.awaitLast(before, "cpp check text return", 2000));

        final int middle = log.count();
        assertReply(bytes(0), exchange(ints(7, 0), 1));
        assertEquals(List.of("cpp check text return"), log.awaitLast(middle, "cpp check text return", 2000));
        assertEquals(1, script.calls().size());
    }
}
