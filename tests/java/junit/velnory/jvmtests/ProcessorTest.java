package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.jupiter.api.Test;
import velnory.testhost.ScriptedHost;
import velnory.testhost.HostScript;
import velnory.testhost.LocalNet;
import velnory.testhost.LogLines;
import velnory.testhost.ProcessorRun;
import velnory.testhost.WireClient;

/** The listening loop and the connection loop against real clients. */
class ProcessorTest {
    private static final byte[] CAN_INPUT = WireClient.ints(3);
    private static final byte[] TRUE = {1};

    private static ProcessorRun serveCanInput() throws Exception {
        ProcessorRun run = ProcessorRun.serve();
        run.host.script.answer("canInput", true);
        return run;
    }

    @Test
    void aClientThatConnectsAndClosesLeavesTheNextOneServed() throws Exception {
        try (ProcessorRun run = serveCanInput()) {
            run.connect().close();
            try (WireClient c = run.connect()) {
                c.send(WireClient.bytes(3, 0));  // half a code, then the end
            }
            try (WireClient c = run.connect()) {
                assertArrayEquals(TRUE, c.exchange(CAN_INPUT, 1));
            }
            assertEquals(1, run.host.script.calls().size());
            assertTrue(run.isAlive());
        }
    }

    @Test
    void aSecondClientIsServedOnlyAfterTheFirstCloses() throws Exception {
        try (ProcessorRun run = serveCanInput()) {
            run.host.script.answer("setTimeOut", true);
            try (WireClient first = run.connect(); WireClient second = run.connect()) {
                assertArrayEquals(TRUE, first.exchange(CAN_INPUT, 1));
                second.send(WireClient.ints(8, 30));
                assertTrue(second.silentFor(300), "the second client waits in the backlog");
                assertArrayEquals(TRUE, first.exchange(CAN_INPUT, 1));
                assertEquals(2, run.host.script.calls().size());
                first.close();
                assertArrayEquals(TRUE, second.read(1));
                assertArrayEquals(TRUE, second.exchange(CAN_INPUT, 1));
            }
            assertEquals(List.of(HostScript.call("canInput"), HostScript.call("canInput"),
                                 HostScript.call("setTimeOut", 30), HostScript.call("canInput")),
                         run.host.script.calls());
        }
    }

    @Test
    void aRequestSentByteByByteIsServedWhole() throws Exception {
        try (ProcessorRun run = ProcessorRun.serve(); WireClient c = run.connect()) {
            run.host.script.answer("setTimeOut", true);
            for (byte b : WireClient.ints(8, 0x01020304)) {
                c.send(new byte[] {b});
                Thread.sleep(10);
            }
            assertArrayEquals(TRUE, c.read(1));
            assertEquals(HostScript.call("setTimeOut", 0x01020304), run.host.script.last());
        }
    }

    @ParameterizedTest
    @ValueSource(ints = {10, -1, Integer.MAX_VALUE})
    void anInvalidCodeEndsTheRunWithoutAReply(int code) throws Exception {
        final LogLines log = LogLines.server();
        final int before = log.count();
        try (ProcessorRun run = ProcessorRun.serve(); WireClient c = run.connect()) {
            c.send(WireClient.ints(code, 3));  // a valid code behind it is never read
            assertTrue(c.closedWithoutReply(5000));
            assertEquals(Integer.valueOf(0), run.join(5000));
            assertTrue(run.host.script.calls().isEmpty());
            assertThrows(IOException.class, () -> LocalNet.connect(run.port).close(),
                         "the listening socket is closed");
        }
        assertEquals(List.of("processCommand error"), log.messagesFrom(before));
    }

    @Test
    void aStopSeenWhileACodeWaitsLeavesTheCodeUnread() throws Exception {
        final ProcessorRun run = serveCanInput();
        try (WireClient c = run.connect()) {
            assertArrayEquals(TRUE, c.exchange(CAN_INPUT, 1));  // the connection is being served
            run.stop();
            c.send(CAN_INPUT);  // wakes the connection wait, which then sees the stop
            assertTrue(c.closedWithoutReply(5000));
        }
        run.close();  // wakes the one listening wait that follows
        assertEquals(Integer.valueOf(0), run.join(0));
        assertEquals(1, run.host.script.count("canInput"));
    }

    @Test
    void aPortInUseEndsTheRunAtOnceWithSelectError() throws Exception {
        final LogLines log = LogLines.server();
        try (ServerSocket taken = new ServerSocket()) {
            taken.bind(new InetSocketAddress(LocalNet.address(), 0));
            final ScriptedHost host = new ScriptedHost();
            host.init0();
            final int before = log.count();
            try (ProcessorRun run = ProcessorRun.start(host, taken.getLocalPort())) {
                assertEquals(Integer.valueOf(0), run.join(5000));
            }
            assertEquals(List.of("select error"), log.messagesFrom(before));
            assertFalse(host.script.calls().size() > 0);
        }
    }
}
