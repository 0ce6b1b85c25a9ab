package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;
import static velnory.testhost.WireClient.concat;
import static velnory.testhost.WireClient.hex;
import static velnory.testhost.WireClient.ints;
import static velnory.testhost.WireClient.text;

import java.io.IOException;
import java.net.Socket;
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

    @Test
    void withoutAServerEveryNativeAnswersItsNothing() throws Exception {
        VelTerm.resetport(LocalNet.freePort());  // nothing listens there
        assertNull(VelTerm.getText(1, 1, 24, 80));
        assertEquals(0L, VelTerm.getCursor());
        VelTermAnswers.assertEveryAnswerNo();
    }
}
