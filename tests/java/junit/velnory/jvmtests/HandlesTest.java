package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import org.junit.jupiter.api.Test;
import velnory.testhost.ScriptedHost;
import velnory.testhost.LocalNet;
import velnory.testhost.ProcessorRun;
import velnory.testhost.WireClient;

/**
 * Zero, unknown and stale handles to every native that takes one: none of
 * them may crash the JVM or reach a released session. getProductType and
 * getCount only look at whether the handle is zero.
 */
class HandlesTest {
    private static final int[] UNKNOWN = {1 << 30, -1, Integer.MIN_VALUE, Integer.MAX_VALUE, 0x7ead0000};

    /** What every native does with a handle that names no session it may use. */
    private static void refused(int handle) throws Exception {
        assertEquals(-1, ScriptedHost.NATIVES.runRequestProcessor(LocalNet.freePort(), handle), "run, handle " + handle);
        ScriptedHost.NATIVES.stop(handle);
        ScriptedHost.NATIVES.stop(handle);
        assertEquals(handle == 0 ? -1 : 0, ScriptedHost.NATIVES.getProductType(handle));
        assertEquals(handle == 0 ? -1 : 1, ScriptedHost.NATIVES.getCount(handle));
    }

    @Test
    void zeroAndUnknownHandles() throws Exception {
        refused(0);
        for (int h : UNKNOWN) refused(h);
    }

    @Test
    void handleOfAStoppedSession() throws Exception {
        final ScriptedHost host = new ScriptedHost();
        host.init0();
        final int handle = host.cppTermInfo;
        assertNotEquals(0, handle);
        ScriptedHost.NATIVES.stop(handle);
        refused(handle);
    }

    @Test
    void handleStoppedDuringARunAndAfterIt() throws Exception {
        final ProcessorRun run = ProcessorRun.serve();
        final int handle = run.handle;
        // A second run on a handle that already has one is refused.
        assertEquals(-1, ScriptedHost.NATIVES.runRequestProcessor(LocalNet.freePort(), handle));
        run.close();  // stop while listening; the ending run releases the session
        refused(handle);
    }

    @Test
    void handleOfARunThatEndedOnAnInvalidCodeStillWorks() throws Exception {
        final ProcessorRun first = ProcessorRun.serve();
        try (WireClient c = first.connect()) {
            c.send(WireClient.ints(10));
            assertTrue(c.closedWithoutReply(5000));
        }
        assertEquals(Integer.valueOf(0), first.join(5000));
        try (ProcessorRun again = ProcessorRun.start(first.host, first.port)) {
            assertTrue(again.awaitListening());
        }
        refused(first.handle);  // stopped by the second run's close
    }

    @Test
    void concurrentStopsOfOneHandleReleaseItOnce() throws Exception {
        for (int round = 0; round < 200; ++round) {
            final ScriptedHost host = new ScriptedHost();
            host.init0();
            final int handle = host.cppTermInfo;
            final CountDownLatch go = new CountDownLatch(1);
            final List<Thread> threads = new ArrayList<>();
            for (int t = 0; t < 4; ++t) {
                final Thread thread = new Thread(() -> {
                    try {
                        go.await();
                    } catch (InterruptedException e) {
                        return;
                    }
                    ScriptedHost.NATIVES.stop(handle);
                    ScriptedHost.NATIVES.getCount(handle);
                });
                thread.start();
                threads.add(thread);
            }
            go.countDown();
            for (Thread thread : threads) {
                thread.join(5000);
                assertTrue(!thread.isAlive(), "a stop did not return");
            }
            assertEquals(-1, ScriptedHost.NATIVES.runRequestProcessor(LocalNet.freePort(), handle));
        }
    }

    @Test
    void stopFromInsideAHostMethod() throws Exception {
        final ProcessorRun run = ProcessorRun.serve();
        run.host.script.onCall(call -> ScriptedHost.NATIVES.stop(run.handle));
        run.host.script.answer("canInput", true);
        try (WireClient c = run.connect()) {
            assertEquals("01", WireClient.hex(c.exchange(WireClient.ints(3), 1)));
            // The stop is seen at the end of the next wait: nothing more is served.
            c.send(WireClient.ints(3));
            assertNull(run.join(200));
        }
        assertNotNull(run.join(10_000), "the processor did not end after its client left");
        refused(run.handle);
    }
}
