package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;
import static velnory.testhost.WireClient.bytes;
import static velnory.testhost.WireClient.concat;
import static velnory.testhost.WireClient.hex;
import static velnory.testhost.WireClient.ints;
import static velnory.testhost.WireClient.text;

import java.io.IOException;
import java.io.OutputStream;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import qorin.outsideinterface.VelTerm;
import velnory.testhost.FakeServer;
import velnory.testhost.LocalNet;

/**
 * What VelTerm puts on the wire and when it connects, seen from a fake
 * server: a plain listening socket that counts connections and reads the
 * request bytes.
 */
class VelTermWireTest {
    @AfterEach
    void dropTheConnection() {
        VelTerm.reset();
    }

    /** Serves one canInput on the next connection: its request bytes. */
    private static Future<byte[]> answerCanInput(FakeServer fake, Socket[] keep) {
        return fake.async(() -> {
            final Socket s = fake.accept(5000);
            final byte[] request = FakeServer.read(s, 4);
            s.getOutputStream().write(1);
            keep[0] = s;
            return request;
        });
    }

    @Test
    void nullStringsMakeNoConnection() throws Exception {
        try (FakeServer fake = new FakeServer()) {
            VelTerm.resetport(fake.port());
            assertFalse(VelTerm.input(1, 2, 3, 4, null, true));
            assertFalse(VelTerm.pressKeys(null));
            assertFalse(VelTerm.checkTextEx(1, 2, 3, 4, null));
            assertFalse(VelTerm.checkText(null));
            assertFalse(VelTerm.resetTerm(null, 1));
            assertNull(fake.accept(300), "a call with a null String connected");

            final Socket[] conn = new Socket[1];
            final Future<byte[]> served = answerCanInput(fake, conn);
            assertTrue(VelTerm.isInputEnabled());  // the port was right: this one connects
            assertArrayEquals(ints(3), served.get(5, TimeUnit.SECONDS));
            conn[0].close();
        }
    }

    @Test
    void inputSendsItsBooleanAsAFlagOfOneOrZero() throws Exception {
        try (FakeServer fake = new FakeServer()) {
            VelTerm.resetport(fake.port());
            final byte[] asTrue = concat(ints(4, 1, 2, 3, 4), ints(1), text("ab"));
            final byte[] asFalse = concat(ints(4, 5, 6, 7, 8), ints(0), text("cd"));
            final Future<byte[][]> served = fake.async(() -> {
                try (Socket s = fake.accept(5000)) {
                    final byte[] first = FakeServer.read(s, asTrue.length);
                    s.getOutputStream().write(1);
                    final byte[] second = FakeServer.read(s, asFalse.length);
                    s.getOutputStream().write(0);
                    return new byte[][] {first, second};
                }
            });
            assertTrue(VelTerm.input(1, 2, 3, 4, "ab", true));
            assertFalse(VelTerm.input(5, 6, 7, 8, "cd", false));
            final byte[][] requests = served.get(5, TimeUnit.SECONDS);
            assertArrayEquals(asTrue, requests[0], () -> hex(requests[0]));
            assertArrayEquals(asFalse, requests[1], () -> hex(requests[1]));
        }
    }

    @Test
    void resetAndResetportWithoutAConnectionReturnQuietly() throws Exception {
        try (FakeServer fake = new FakeServer()) {
            VelTerm.reset();
            VelTerm.resetport(fake.port());
            VelTerm.reset();
            VelTerm.resetport(fake.port());
            assertNull(fake.accept(300), "reset or resetport connected");
        }
    }

    @Test
    void resetAndResetportDropTheConnectionAndTheNextCallConnectsAgain() throws Exception {
        try (FakeServer first = new FakeServer(); FakeServer second = new FakeServer()) {
            VelTerm.resetport(first.port());
            final Socket[] conn = new Socket[1];
            Future<byte[]> served = answerCanInput(first, conn);
            assertTrue(VelTerm.isInputEnabled());
            served.get(5, TimeUnit.SECONDS);
            final Socket one = conn[0];

            VelTerm.reset();
            assertTrue(FakeServer.closedByPeer(one, 2000), "reset closes the connection");
            served = answerCanInput(first, conn);
            assertTrue(VelTerm.isInputEnabled());
            served.get(5, TimeUnit.SECONDS);
            assertEquals(2, first.accepted());
            final Socket two = conn[0];

            VelTerm.resetport(second.port());
            assertTrue(FakeServer.closedByPeer(two, 2000), "resetport closes the connection");
            served = answerCanInput(second, conn);
            assertTrue(VelTerm.isInputEnabled());
            served.get(5, TimeUnit.SECONDS);
            assertEquals(1, second.accepted());
            assertEquals(2, first.accepted());
            one.close();
            two.close();
            conn[0].close();
        }
    }

    @Test
    void aNegativePortConnectsTo8007() throws Exception {
        final FakeServer fake;
        try {
            fake = new FakeServer(8007);
        } catch (IOException inUse) {
            assumeTrue(false, "port 8007 is taken here: " + inUse);
            return;
        }
        try (fake) {
            VelTerm.resetport(-1);
            final Socket[] conn = new Socket[1];
            final Future<byte[]> served = answerCanInput(fake, conn);
            assertTrue(VelTerm.isInputEnabled());
            assertArrayEquals(ints(3), served.get(5, TimeUnit.SECONDS));
            conn[0].close();
        }
    }

    /** One getText on the connection: the reply's pieces, written apart, and what it must give. */
    private static final class TextCall {
        final byte[][] pieces;
        final String expected;

        TextCall(String expected, byte[]... pieces) {
            this.pieces = pieces;
            this.expected = expected;
        }
    }

    private static TextCall call(String expected, byte[]... pieces) {
        return new TextCall(expected, pieces);
    }

    private static final class TextCase {
        final String name;
        final boolean breaks;  // the server closes after the last reply
        final TextCall[] calls;

        TextCase(String name, boolean breaks, TextCall... calls) {
            this.name = name;
            this.breaks = breaks;
            this.calls = calls;
        }
    }

    private static String units(char c, int n) {
        return String.valueOf(c).repeat(n);
    }

    private static byte[] utf16(String s) {
        return s.getBytes(StandardCharsets.UTF_16LE);
    }

    @Test
    void getTextGivesTheTextHoweverItsReplyArrives() throws Exception {
        final byte[] odd = concat(ints(3), bytes('a', 0, 'z'));  // one unit and a stray byte
        final String screen = units('S', 24 * 80);
        final List<TextCase> cases = List.of(
            new TextCase("whole", false, call(screen, text(screen))),
            new TextCase("beyond Latin-1, a surrogate pair", false,
                         call("\u00e9\u4e2d\ud83d\ude00.", text("\u00e9\u4e2d\ud83d\ude00."))),
            new TextCase("up to the first U+0000", false,
                         call("AB", text("AB\u0000C")), call("", text("\u0000AB"))),
            new TextCase("length and text apart", false, call(screen, ints(3840), utf16(screen))),
            new TextCase("text in two pieces", false,
                         call("abcdef", concat(ints(12), utf16("abc")), utf16("def"))),
            // A reply of an odd length, then the next read from its start. (A reply
            // sent before its request would find the connection out of step.)
            new TextCase("after a reply of an odd length", false,
                         call("a", odd), call("shifted", text("shifted"))),
            new TextCase("longer than 4096 units, then the next", false,
                         call(units('L', 4096), text(units('L', 5000))), call("next", text("next"))),
            new TextCase("longer than the read buffer, then the next", false,
                         call(units('M', 4096), text(units('M', 9000))), call("next", text("next"))),
            new TextCase("empty", false, call(null, ints(0)), call(null, ints(-4))),
            new TextCase("broken within the text", true, call(null, ints(10), bytes('a', 0, 'b'))));
        try (FakeServer fake = new FakeServer()) {
            VelTerm.resetport(fake.port());
            for (TextCase c : cases) {
                final Future<Void> served = fake.async(() -> {
                    try (Socket s = fake.accept(5000)) {
                        final OutputStream out = s.getOutputStream();
                        for (TextCall k : c.calls) {
                            FakeServer.read(s, 20);
                            for (int i = 0; i < k.pieces.length; i++) {
                                if (i > 0) Thread.sleep(30);  // apart, most likely in two receives
                                out.write(k.pieces[i]);
                                out.flush();
                            }
                        }
                        if (!c.breaks) FakeServer.closedByPeer(s, 5000);  // until the client's reset
                    }
                    return null;
                });
                for (int i = 0; i < c.calls.length; i++) {
                    assertEquals(c.calls[i].expected, VelTerm.getText(1, 1, 24, 80), c.name + ", call " + i);
                }
                // A broken connection is dropped by the call itself: the next case connects anew.
                if (!c.breaks) VelTerm.reset();
                served.get(10, TimeUnit.SECONDS);
            }
            assertEquals(screen, connectAgainFor(fake, screen));
            assertEquals(cases.size() + 1, fake.accepted());
        }
    }

    /** One more getText without a reset, served on a new connection. */
    private static String connectAgainFor(FakeServer fake, String answer) throws Exception {
        final Future<Void> served = fake.async(() -> {
            try (Socket s = fake.accept(5000)) {
                FakeServer.read(s, 20);
                s.getOutputStream().write(text(answer));
                FakeServer.closedByPeer(s, 5000);
            }
            return null;
        });
        final String got = VelTerm.getText(1, 1, 24, 80);
        VelTerm.reset();
        served.get(10, TimeUnit.SECONDS);
        return got;
    }

    @Test
    void withoutAServerEveryNativeAnswersItsNothing() throws Exception {
        VelTerm.resetport(LocalNet.freePort());  // nothing listens there
        assertNull(VelTerm.getText(1, 1, 24, 80));
        assertEquals(0L, VelTerm.getCursor());
        VelTermAnswers.assertEveryAnswerNo();
    }
}
