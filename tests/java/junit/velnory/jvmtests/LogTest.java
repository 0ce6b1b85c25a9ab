package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static velnory.testhost.WireClient.concat;
import static velnory.testhost.WireClient.ints;
import static velnory.testhost.WireClient.text;

import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.time.LocalDateTime;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import velnory.testhost.ScriptedHost;
import velnory.testhost.LocalNet;
import velnory.testhost.LogLines;
import velnory.testhost.ProcessorRun;
import velnory.testhost.WireClient;

/**
 * The server log in this JVM's working directory. The log is opened by the
 * first init0 of the process and never closed, so the steps run in order in
 * a JVM of their own, starting without a log file.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class LogTest {
    private static final Pattern LINE =
        Pattern.compile("(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) (INFO |ERROR) (.*)");
    private static final LogLines log = LogLines.server();

    @BeforeAll
    static void noLogYet() throws Exception {
        Files.deleteIfExists(Path.of("velnorys.log"));
    }

    @AfterAll
    static void debugOn() {
        ScriptedHost.NATIVES.setDebug(true);
    }

    /** Lines that the processor writes: "processCommand error" and "select error". */
    private static void provokeProcessorLines() throws Exception {
        try (ProcessorRun run = ProcessorRun.serve(); WireClient c = run.connect()) {
            c.send(ints(10));
            assertTrue(c.closedWithoutReply(5000));
            assertEquals(Integer.valueOf(0), run.join(5000));
        }
        try (ServerSocket taken = new ServerSocket()) {
            taken.bind(new InetSocketAddress(LocalNet.address(), 0));
            final ScriptedHost host = new ScriptedHost();
            host.init0();
            try (ProcessorRun run = ProcessorRun.start(host, taken.getLocalPort())) {
                assertEquals(Integer.valueOf(0), run.join(5000));
            }
        }
    }

    /** The three lines of a checkText, answered true. */
    private static void provokeCheckTextLines() throws Exception {
        try (ProcessorRun run = ProcessorRun.serve(); WireClient c = run.connect()) {
            run.host.script.answer("checkText", true);
            assertArrayEquals(new byte[] {1}, c.exchange(concat(ints(7), text("abc")), 1));
        }
    }

    @Test
    @Order(1)
    void theFirstInit0OpensTheLogAndWritesNothing() throws Exception {
        assertFalse(log.exists());
        final ScriptedHost host = new ScriptedHost();
        host.init0();
        assertTrue(log.exists(), "init0 creates velnorys.log in the working directory");
        assertEquals("", log.text());
        ScriptedHost.NATIVES.stop(host.cppTermInfo);
    }

    @Test
    @Order(2)
    void linesHaveTheExactPrefixTheLocalTimeAndCrLf() throws Exception {
        final LocalDateTime before = LocalDateTime.now().withNano(0);
        provokeProcessorLines();
        final LocalDateTime after = LocalDateTime.now();
        final List<String> lines = log.lines();  // insists on CR LF after every line
        assertEquals(2, lines.size(), lines.toString());
        for (String line : lines) {
            final Matcher m = LINE.matcher(line);
            assertTrue(m.matches(), "not a log line: " + line);
            assertEquals("INFO ", m.group(7));
            final LocalDateTime t = LocalDateTime.of(Integer.parseInt(m.group(1)), Integer.parseInt(m.group(2)),
                Integer.parseInt(m.group(3)), Integer.parseInt(m.group(4)), Integer.parseInt(m.group(5)),
                Integer.parseInt(m.group(6)));
            assertFalse(t.isBefore(before) || t.isAfter(after), line + " is not between " + before + " and " + after);
        }
        assertEquals(List.of("processCommand error", "select error"), log.messagesFrom(0));
        assertTrue(Duration.between(before, after).getSeconds() < 60);
    }

    @Test
    @Order(3)
    void infoLinesStopAfterSetDebugFalseAndComeBackAfterTrue() throws Exception {
        final int before = log.count();
        assertFalse(ScriptedHost.NATIVES.setDebug(false));
        provokeProcessorLines();
        provokeCheckTextLines();
        assertEquals(before, log.count(), "no INFO line while debug is off");

        assertTrue(ScriptedHost.NATIVES.setDebug(true));
        provokeCheckTextLines();
        assertEquals(List.of("java check text BEGIN", "java check text return", "cpp check text return"),
                     log.awaitLast(before, "cpp check text return", 2000));
    }
}
