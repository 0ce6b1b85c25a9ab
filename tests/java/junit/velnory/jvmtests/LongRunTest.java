package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static velnory.testhost.WireClient.concat;
import static velnory.testhost.WireClient.ints;
import static velnory.testhost.WireClient.text;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.jupiter.api.Test;
import velnory.testhost.HostProcess;
import velnory.testhost.WireClient;

/**
 * 100,000 requests on one connection to a host in a JVM of its own: the
 * processor's single long native call must not pile up JNI local
 * references (-Xcheck:jni warns as soon as it holds more than its capacity)
 * nor memory.
 */
class LongRunTest {
    private static final int ROUNDS = 10_000;  // ten requests each
    private static final int ROUNDS_PER_BATCH = 50;

    @Test
    void hundredThousandRequestsLeaveNoLocalReferencesAndNoMemoryBehind() throws Exception {
        final String screen = "S".repeat(1000);
        final String typed = "t".repeat(500);
        final HostProcess host = HostProcess.start(HostProcess.options().quiet()
            .jvmArg("-Xms64m").jvmArg("-Xmx64m").jvmArg("-XX:+AlwaysPreTouch")
            .answer("getText=" + screen).answer("getCursor=3,7")
            .answer("checkCursor=true").answer("canInput=true").answer("inputText=true")
            .answer("pressKeys=true").answer("checkTextEx=true").answer("checkText=true")
            .answer("setTimeOut=true").answer("resetTerm=true"));
        final byte[] round = concat(
            ints(0, 1, 1, 24, 80), ints(1), ints(2, 3, 7, 3, 7), ints(3),
            concat(ints(4, 1, 1, 1, 1, 1), text(typed)), concat(ints(5), text(typed)),
            concat(ints(6, 1, 1, 24, 80), text(typed)), concat(ints(7), text(typed)),
            ints(8, 30), concat(ints(9), text(typed), ints(1)));
        final byte[] reply = concat(ints(2000), screen.getBytes(StandardCharsets.UTF_16LE), ints(3, 7),
                                    new byte[] {1, 1, 1, 1, 1, 1, 1, 1});
        final ByteArrayOutputStream batchBytes = new ByteArrayOutputStream();
        for (int i = 0; i < ROUNDS_PER_BATCH; i++) batchBytes.writeBytes(round);
        final byte[] batch = batchBytes.toByteArray();

        long rssWarm = 0;
        try (WireClient c = new WireClient(host.port)) {
            for (int done = 0; done < ROUNDS; done += ROUNDS_PER_BATCH) {
                if (done == ROUNDS / 10) rssWarm = host.rssKb();
                c.send(batch);
                for (int i = 0; i < ROUNDS_PER_BATCH; i++) {
                    final byte[] got = c.read(reply.length);
                    if (!java.util.Arrays.equals(reply, got)) {
                        assertArrayEquals(reply, got, "round " + (done + i));
                    }
                }
            }
        }
        final long rssEnd = host.rssKb();
        assertEquals(0, host.stop());
        System.out.printf("host RSS after 10,000 requests %d kB, after 100,000 %d kB (%+d kB)%n",
                          rssWarm, rssEnd, rssEnd - rssWarm);
        final List<String> warnings = host.jniWarnings();
        assertTrue(warnings.isEmpty(), warnings.size() + " -Xcheck:jni warnings, the first: "
                   + warnings.subList(0, Math.min(3, warnings.size())));
        assertTrue(rssEnd - rssWarm < 8 * 1024, "the host grew by " + (rssEnd - rssWarm) + " kB");
    }
}
