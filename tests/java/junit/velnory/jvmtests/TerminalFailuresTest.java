package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static velnory.testhost.WireClient.ints;

import java.net.Socket;
import java.time.Duration;
import java.util.List;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;
import org.junit.jupiter.api.Test;
import velnory.BrokenConnectionException;
import velnory.Format;
import velnory.NoConnectionException;
import velnory.NoReplyException;
import velnory.Terminal;
import velnory.TerminalTimeoutException;
import velnory.testhost.FakeServer;
import velnory.testhost.LocalNet;

/**
 * The exceptions of velnory.Terminal and their reasons, against a port
 * without a server and a server played by hand.
 */
class TerminalFailuresTest {
    private static final byte[] CAN_INPUT = ints(3);

    @Test
    void withoutAHostEveryCallIsNoConnectionNamingWhereItTried() throws Exception {
        final int port = LocalNet.freePort();
        final List<Consumer<Terminal>> calls = List.of(
            x -> x.text(1, 1, 1, 1), Terminal::screen, Terminal::cursor, x -> x.atCursor(1, 1), Terminal::canInput,
            x -> x.type("a"), x -> x.press("a"), x -> x.hasText("a"), x -> x.hasTextIn("a", 1, 1, 1, 1),
            x -> x.setHostTimeout(1), Terminal::reset, x -> x.find("a"), x -> x.waitFor("a", Duration.ofSeconds(5)),
            x -> x.waitInput(Duration.ofSeconds(5)), x -> x.snapshot(Format.JSON));
        try (Terminal t = Terminal.open(port)) {
            for (Consumer<Terminal> call : calls) {
                final NoConnectionException e = assertThrows(NoConnectionException.class, () -> call.accept(t));
                assertTrue(e.getMessage().matches("connect to [0-9.]+:" + port + ": connection refused"),
                           e.getMessage());
            }
        }
        try (Terminal t = Terminal.open("127.0.0.1", port)) {
            assertEquals("connect to 127.0.0.1:" + port + ": connection refused",
                         assertThrows(NoConnectionException.class, t::canInput).getMessage());
        }
    }

    @Test
    void aConnectionThatEndsMidExchangeIsBrokenAndTheNextCallConnectsAfresh() throws Exception {
        try (FakeServer server = new FakeServer(); Terminal t = Terminal.open(server.port())) {
            final Future<byte[]> first = server.async(() -> {
                try (Socket s = server.accept(10_000)) {
                    return FakeServer.read(s, 4);  // then closed without a reply
                }
            });
            final BrokenConnectionException e = assertThrows(BrokenConnectionException.class, t::canInput);
            assertTrue(e.getMessage().contains(":" + server.port()), e.getMessage());
            assertArrayEquals(CAN_INPUT, first.get(10, TimeUnit.SECONDS));

            final Future<byte[]> second = answerOnce(server, new byte[] {1});
            assertTrue(t.canInput());
            assertArrayEquals(CAN_INPUT, second.get(10, TimeUnit.SECONDS));
            assertEquals(2, server.accepted());
        }
    }

    @Test
    void aLateReplyIsATimeOutAndNeverTheAnswerOfALaterCall() throws Exception {
        try (FakeServer server = new FakeServer();
             Terminal t = Terminal.open(server.port()).withTimeouts(Duration.ofSeconds(5), Duration.ofMillis(200))) {
            final Future<Boolean> late = server.async(() -> {
                try (Socket s = server.accept(10_000)) {
                    FakeServer.read(s, 4);
                    Thread.sleep(600);
                    s.getOutputStream().write(1);  // "yes", too late
                    return FakeServer.closedByPeer(s, 5000);
                }
            });
            final NoReplyException e = assertThrows(NoReplyException.class, t::canInput);
            assertTrue(e.getMessage().matches("no reply from [0-9.]+:" + server.port()
                                              + " within 200 ms \\(is another client connected\\?\\)"),
                       e.getMessage());
            assertTrue(late.get(10, TimeUnit.SECONDS), "the timed-out connection was closed");

            final Future<byte[]> next = answerOnce(server, new byte[] {0});
            assertFalse(t.canInput());
            assertArrayEquals(CAN_INPUT, next.get(10, TimeUnit.SECONDS));
        }
    }

    // The next connection: reads one canInput request and answers `reply`.
    private static Future<byte[]> answerOnce(FakeServer server, byte[] reply) {
        return server.async(() -> {
            try (Socket s = server.accept(10_000)) {
                final byte[] request = FakeServer.read(s, 4);
                s.getOutputStream().write(reply);
                return request;
            }
        });
    }
}
