package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Collections;
import java.util.List;
import org.junit.jupiter.api.Test;
import velnory.Format;
import velnory.Position;
import velnory.Terminal;
import velnory.TextTooLongException;
import velnory.testhost.HostProcess;

/**
 * 100,000 calls of velnory.Terminal in this JVM (-Xcheck:jni, a fixed heap)
 * against a host in a JVM of its own: its natives must leave no local
 * references and no memory behind.
 */
class TerminalLongRunTest {
    private static final int ROUNDS = 8_000;  // 13 calls each, 12 of them requests

    @Test
    void hundredThousandCallsLeaveNothingBehind() throws Exception {
        final String row = String.format("%-80s", "a row with its MARK");
        final String screen = String.join("\n", Collections.nCopies(24, row));
        final String typed = "t".repeat(500);
        final String tooLong = "x".repeat(1024);
        final HostProcess host = HostProcess.start(HostProcess.options().quiet()
            .answer("getText=" + screen).answer("getCursor=3,7")
            .answer("checkCursor=true").answer("canInput=true").answer("inputText=true")
            .answer("pressKeys=true").answer("checkTextEx=true").answer("checkText=true")
            .answer("setTimeOut=true").answer("resetTerm=true"));
        long rssWarm = 0;
        try (Terminal t = Terminal.open(host.port)) {
            for (int i = 0; i < ROUNDS; i++) {
                if (i == ROUNDS / 10) rssWarm = rssKb();
                assertEquals(screen, t.text(1, 1, 24, 80));
                assertEquals(new Position(3, 7), t.cursor());
                assertTrue(t.atCursor(3, 7));
                assertTrue(t.canInput());
                t.type(typed, 1, 1, true);
                t.press(typed);
                assertTrue(t.hasText(typed));
                assertTrue(t.hasTextIn(typed, 1, 1, 24, 80));
                t.reset(typed, 1);
                assertEquals(24, t.find("MARK").size());
                t.waitFor("MARK", Duration.ZERO);
                assertTrue(t.snapshot(Format.JSON).endsWith("\"shape\":{\"rows\":24,\"cols\":80}}"));
                assertThrows(TextTooLongException.class, () -> t.press(tooLong));  // the error line, unsent
            }
        }
        final long rssEnd = rssKb();
        assertEquals(0, host.stop());
        System.out.printf("client RSS after %d calls %d kB, after %d %d kB (%+d kB)%n", ROUNDS * 13 / 10, rssWarm,
                          ROUNDS * 13, rssEnd, rssEnd - rssWarm);
        assertEquals(List.of(), host.jniWarnings());
        assertTrue(rssEnd - rssWarm < 8 * 1024, "the client grew by " + (rssEnd - rssWarm) + " kB");
    }

    private static long rssKb() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        throw new IOException("no VmRSS");
    }
}
