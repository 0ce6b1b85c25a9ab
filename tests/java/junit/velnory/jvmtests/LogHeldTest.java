package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static velnory.testhost.WireClient.concat;
import static velnory.testhost.WireClient.ints;
import static velnory.testhost.WireClient.text;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import velnory.testhost.HostProcess;
import velnory.testhost.LogLines;
import velnory.testhost.ProcessorRun;
import velnory.testhost.WireClient;

/**
 * Two host processes in one directory: the first to open velnorys.log holds
 * it, and the other runs without a log until a later init0 finds it free.
 * Runs in a JVM of its own, whose library has not opened its log before.
 */
class LogHeldTest {
    private static final LogLines log = LogLines.server();

    /** A checkText exchange; with a log, it writes three lines. */
    private static void serveACheckText() throws Exception {
        try (ProcessorRun run = ProcessorRun.serve(); WireClient c = run.connect()) {
            run.host.script.answer("checkText", true);
            assertArrayEquals(new byte[] {1}, c.exchange(concat(ints(7), text("abc")), 1));
            assertEquals(1, run.host.script.count("checkText"));
        }
    }

    @Test
    void aLogHeldByAnotherProcessLeavesThisOneWithoutALogUntilItIsFree() throws Exception {
        Files.deleteIfExists(Path.of("velnorys.log"));
        try (HostProcess other = HostProcess.start(HostProcess.options())) {
            assertTrue(log.exists(), "the other process's init0 opened the log");
            serveACheckText();  // this process's init0 cannot open it
            Thread.sleep(100);
            assertEquals("", log.text(), "this process wrote to a log another process holds");
            assertEquals(List.of(), other.jniWarnings());
        }
        // The other process is gone; the next init0 here opens the log.
        serveACheckText();
        assertEquals(List.of("java check text BEGIN", "java check text return", "cpp check text return"),
                     log.awaitLast(0, "cpp check text return", 2000));
    }
}
