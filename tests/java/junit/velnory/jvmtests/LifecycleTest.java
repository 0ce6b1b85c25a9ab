package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import velnory.testhost.ScriptedHost;
import velnory.testhost.LocalNet;
import velnory.testhost.ProcessorRun;
import velnory.testhost.WireClient;

/** Binding, handles, stop and restart of the request processor, in a real JVM. */
class LifecycleTest {
    private static final byte[] CAN_INPUT = WireClient.ints(3);

    private static ScriptedHost boundHost() {
        ScriptedHost host = new ScriptedHost();
        host.init0();
        assertNotEquals(0, host.cppTermInfo, "init0 stores a nonzero handle");
        return host;
    }

    /** Whether a run with {@code handle} refuses to start: -1 at once, without listening. */
    private static void assertRefused(int handle) throws Exception {
        ProcessorRun run = ProcessorRun.start(handle, LocalNet.freePort());
        assertEquals(Integer.valueOf(-1), run.join(5000), "handle " + handle);
        assertFalse(LocalNet.isListening(run.port));
    }

    @Test
    void init0TwiceMakesTwoSessionsAndTheFirstStaysUntilStopped() throws Exception {
        ScriptedHost host = new ScriptedHost();
        host.init0();
        final int first = host.cppTermInfo;
        host.init0();
        final int second = host.cppTermInfo;
        assertNotEquals(0, first);
        assertNotEquals(0, second);
        assertNotEquals(first, second);

        // Both sessions are bound to the same object and serve it.
        host.script.answer("canInput", true);
        for (int handle : new int[] {first, second}) {
            try (ProcessorRun run = ProcessorRun.start(handle, LocalNet.freePort())) {
                assertTrue(run.awaitListening(), "handle " + handle);
                try (WireClient c = run.connect()) {
                    assertArrayEquals(new byte[] {1}, c.exchange(CAN_INPUT, 1));
                }
            }
        }
        assertEquals(2, host.script.count("canInput"));
        // ProcessorRun.close stopped both; stale handles are refused now.
        assertRefused(first);
        assertRefused(second);
    }

    @Test
    void productTypeAndCountLookOnlyAtZeroness() {
        final int stopped = boundHost().cppTermInfo;
        ScriptedHost.NATIVES.stop(stopped);
        for (int handle : new int[] {7, -5, Integer.MIN_VALUE, stopped}) {
            assertEquals(0, ScriptedHost.NATIVES.getProductType(handle), "getProductType " + handle);
            assertEquals(1, ScriptedHost.NATIVES.getCount(handle), "getCount " + handle);
        }
        assertEquals(-1, ScriptedHost.NATIVES.getProductType(0));
        assertEquals(-1, ScriptedHost.NATIVES.getCount(0));
    }

    @Test
    void setDebugReturnsTheNewValue() {
        assertFalse(ScriptedHost.NATIVES.setDebug(false));
        assertFalse(ScriptedHost.NATIVES.setDebug(false));
        assertTrue(ScriptedHost.NATIVES.setDebug(true));
        assertTrue(ScriptedHost.NATIVES.setDebug(true));
    }

    @Test
    void zeroHandleIsNoSession() throws Exception {
        ScriptedHost.NATIVES.stop(0);  // returns and changes nothing
        assertRefused(0);
    }

    @Test
    void stopOnANeverStartedSessionReleasesIt() throws Exception {
        final int handle = boundHost().cppTermInfo;
        ScriptedHost.NATIVES.stop(handle);
        assertRefused(handle);
        ScriptedHost.NATIVES.stop(handle);  // a second stop on the stale handle does nothing
        assertRefused(handle);
    }

    @Test
    void unknownHandlesAreRefused() throws Exception {
        final int unknown = boundHost().cppTermInfo + 1_000_000;
        ScriptedHost.NATIVES.stop(unknown);
        assertRefused(unknown);
        assertRefused(-1);
    }

    @Test
    void stopWhileWaitingForClientsEndsTheRunWithin3Seconds() throws Exception {
        final ScriptedHost host = boundHost();
        final ProcessorRun run = ProcessorRun.start(host, LocalNet.freePort());
        assertTrue(run.awaitListening());
        final long before = System.nanoTime();
        run.stop();  // returns at once; the run sees it at the end of its 3 s wait
        final long stopMs = (System.nanoTime() - before) / 1_000_000;
        assertTrue(stopMs < 1000, "stop took " + stopMs + " ms");
        final Integer result = run.join(4500);
        assertNotNull(result, "the run did not end within 4.5 s of stop");
        assertEquals(0, result);
        assertFalse(LocalNet.isListening(run.port), "the listening socket is closed");
        assertRefused(host.cppTermInfo);
    }

    @Test
    void aSecondRunOnAServingSessionIsRefused() throws Exception {
        try (ProcessorRun run = ProcessorRun.serve()) {
            assertRefused(run.handle);
            assertTrue(run.isAlive());
        }
    }

    @Test
    void aRunEndedByAnInvalidCodeStartsAgainOnTheSamePort() throws Exception {
        final ScriptedHost host = boundHost();
        host.script.answer("canInput", true);
        final int port;
        try (ProcessorRun first = ProcessorRun.serve(host)) {
            port = first.port;
            try (WireClient c = first.connect()) {
                assertArrayEquals(new byte[] {1}, c.exchange(CAN_INPUT, 1));
                c.send(WireClient.ints(10));
                assertTrue(c.closedWithoutReply(5000));
            }
            assertEquals(Integer.valueOf(0), first.join(5000));
            // The session stays bound: the same handle runs again, on the same port.
            final ProcessorRun second = ProcessorRun.start(host, port);
            try {
                assertTrue(second.awaitListening(), "the second run listens on port " + port
                           + " (it returned " + second.join(0) + ")");
                try (WireClient c = second.connect()) {
                    assertArrayEquals(new byte[] {1}, c.exchange(CAN_INPUT, 1));
                }
            } finally {
                second.close();
            }
        }
        assertEquals(2, host.script.count("canInput"));
    }

    @Test
    void twoSessionsServeAtTheSameTimeEachItsOwnHost() throws Exception {
        try (ProcessorRun a = ProcessorRun.serve(); ProcessorRun b = ProcessorRun.serve()) {
            a.host.script.answer("getText", "from a");
            b.host.script.answer("getText", "from b");
            try (WireClient ca = a.connect(); WireClient cb = b.connect()) {
                for (int i = 0; i < 3; i++) {
                    assertArrayEquals(WireClient.concat(WireClient.ints(12), "from b".getBytes("UTF-16LE")),
                                      cb.send(WireClient.ints(0, 1, 1, 1, 1)).readText());
                    assertArrayEquals(WireClient.concat(WireClient.ints(12), "from a".getBytes("UTF-16LE")),
                                      ca.send(WireClient.ints(0, 2, 2, 2, 2)).readText());
                }
            }
            assertEquals(3, a.host.script.count("getText"));
            assertEquals(3, b.host.script.count("getText"));
        }
    }

    @Test
    void stopFromInsideAHostMethodEndsTheRunOnceTheConnectionIsOver() throws Exception {
        final ScriptedHost host = boundHost();
        host.script.answer("canInput", true).onCall(c -> ScriptedHost.NATIVES.stop(host.cppTermInfo));
        final ProcessorRun run = ProcessorRun.serve(host);
        try (WireClient c = run.connect()) {
            assertArrayEquals(new byte[] {1}, c.exchange(CAN_INPUT, 1));  // stop() returned at once
        }
        run.close();  // wakes the listening wait that sees the stop
        assertEquals(Integer.valueOf(0), run.join(0));
        assertRefused(host.cppTermInfo);
    }
}
