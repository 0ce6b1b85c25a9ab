package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.Socket;
import java.net.SocketException;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.Test;
import velnory.testhost.ScriptedHost;
import velnory.testhost.LocalNet;
import velnory.testhost.ProcessorRun;
import velnory.testhost.WireClient;

/**
 * The real server in this JVM under many short connections of random and
 * mutated requests. For each connection the test works out from the bytes
 * where the requests end, how many reply bytes they earn and whether an
 * invalid command code stands where a code is read; then it checks that the
 * server sent exactly that many bytes, that the processor ended exactly when
 * an invalid code was read (after which the test restarts it, as a host
 * would), and that no text the host got has more than 1023 units or a
 * U+0000.
 *
 * <p>Bounded by a count of connections and a time limit; the seed is
 * printed, and -Dvelnory.seed=N repeats a run.
 */
class WireFuzzTest {
    private static final int CONNECTIONS = Integer.getInteger("velnory.fuzz.connections", 2000);
    private static final long TIME_LIMIT_MS = Long.getLong("velnory.fuzz.ms", 60_000L);

    private static final String[] TEXTS = {"Hello, wire", "", "AB\u0000C", null};

    @Test
    void randomAndMutatedRequestsNeverCrashOrConfuseTheProcessor() throws Exception {
        final long seed = Long.getLong("velnory.seed", System.nanoTime());
        System.out.println("wire fuzz seed " + seed + " (repeat with -Dvelnory.seed=" + seed + ")");
        final Random random = new Random(seed);

        final ScriptedHost host = new ScriptedHost();
        host.init0();
        final List<String> broken = new ArrayList<>();
        host.script.onCall(call -> {
            for (Object a : call.args) {
                if (a instanceof String) {
                    String s = (String) a;
                    if (s.length() > 1023 || s.indexOf('\u0000') >= 0) {
                        synchronized (broken) {
                            broken.add(call.method + " with a text of " + s.length() + " units"
                                       + (s.indexOf('\u0000') >= 0 ? " holding U+0000" : ""));
                        }
                    }
                }
            }
        });
        for (String m : new String[] {"checkCursor", "canInput", "inputText", "pressKeys", "checkTextEx",
                                      "checkText", "setTimeOut", "resetTerm"}) {
            host.script.answer(m, true);
        }
        host.script.answer("getCursor", new int[] {3, 7});

        final int port = LocalNet.freePort();
        ProcessorRun run = ProcessorRun.start(host, port);
        assertTrue(run.awaitListening(), "the processor does not listen");
        final long end = System.currentTimeMillis() + TIME_LIMIT_MS;
        int connections = 0, restarts = 0, resets = 0;
        try {
            for (; connections < CONNECTIONS && System.currentTimeMillis() < end; ++connections) {
                final String text = TEXTS[random.nextInt(TEXTS.length)];
                host.script.answer("getText", text);
                final boolean throwing = random.nextInt(50) == 0;
                if (throwing) host.script.fail("getText", new IllegalStateException("scripted failure"));
                final int textReply = throwing || text == null ? 4 : 4 + 2 * cut(text).length();

                byte[] stream = generate(random);
                final Decoded d = decode(stream, textReply);
                if (d.invalidAt >= 0) stream = Arrays.copyOf(stream, d.invalidAt + 4);
                final String where = "connection " + connections + " of seed " + seed + ", sent "
                                     + WireClient.hex(Arrays.copyOf(stream, Math.min(stream.length, 96)))
                                     + (stream.length > 96 ? " ..." : "");

                final Received r = exchange(port, stream);
                if (r.reset) {
                    ++resets;  // the server closed with our bytes unread: only after an invalid code
                    assertTrue(d.invalidAt >= 0, "connection reset without an invalid code: " + where);
                } else {
                    assertEquals(d.replyBytes, r.bytes, "reply bytes for " + where);
                }
                if (d.invalidAt >= 0) {
                    assertEquals(Integer.valueOf(0), run.join(5000),
                                 "the processor did not end on the invalid code: " + where);
                    run = ProcessorRun.start(host, port);
                    assertTrue(run.awaitListening(), "the restarted processor does not listen");
                    ++restarts;
                } else {
                    assertTrue(run.isAlive(), "the processor ended without an invalid code: " + where);
                }
                synchronized (broken) {
                    if (!broken.isEmpty()) fail("the host got " + broken + " from " + where);
                }
                host.script.clear();
            }
            System.out.println(connections + " connections, " + restarts + " restarts after invalid codes, "
                               + resets + " resets");
            // Still serving.
            host.script.answer("canInput", true);
            try (WireClient c = run.connect()) {
                assertEquals("01", WireClient.hex(c.exchange(WireClient.ints(3), 1)));
            }
        } finally {
            run.close();
        }
        assertNotNull(host);
    }

    // ---- what the server must make of a byte stream ----

    static final class Decoded {
        long replyBytes;
        int invalidAt = -1;  // where an invalid code stands, if one is read
    }

    /** The reply bytes the complete requests earn, and where an invalid code is read. */
    static Decoded decode(byte[] s, int textReply) {
        final Decoded d = new Decoded();
        long p = 0;
        for (;;) {
            if (p + 4 > s.length) return d;
            final int code = WireClient.intAt(s, (int) p);
            if (code < 0 || code > 9) {
                d.invalidAt = (int) p;
                return d;
            }
            p += 4;
            int reply = 1;
            switch (code) {
                case 0: p += 16; reply = textReply; break;  // getText
                case 1: reply = 8; break;                   // getCursor
                case 2: p += 16; break;                     // checkCursor
                case 3: break;                              // canInput
                case 4: p = text(s, p + 20); break;         // inputText
                case 5: case 7: p = text(s, p); break;      // pressKeys, checkText
                case 6: p = text(s, p + 16); break;         // checkTextEx
                case 8: p += 4; break;                      // setTimeOut
                case 9: p = text(s, p) + 4; break;          // resetTerm
                default: throw new AssertionError(code);
            }
            if (p > s.length) return d;  // cut off: no reply, and the connection is over
            d.replyBytes += reply;
        }
    }

    /** The position after a text that starts at {@code p}; beyond the end if it is cut. */
    private static long text(byte[] s, long p) {
        if (p + 4 > s.length) return Long.MAX_VALUE / 2;
        final int n = WireClient.intAt(s, (int) p);
        return p + 4 + Math.max(n, 0);
    }

    private static String cut(String s) {
        final int nul = s.indexOf('\u0000');
        return nul < 0 ? s : s.substring(0, nul);
    }

    // ---- requests ----

    static byte[] generate(Random r) {
        final ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (int k = 1 + r.nextInt(6); k > 0; --k) out.writeBytes(request(r));
        final byte[] b = out.toByteArray();
        final int mode = r.nextInt(100);
        if (mode < 55) return b;
        if (mode < 70) return Arrays.copyOf(b, r.nextInt(b.length + 1));  // cut anywhere
        if (mode < 88) return mutate(b, r);
        if (mode < 95) return WireClient.concat(b, WireClient.ints(invalidCode(r)));
        final byte[] noise = new byte[r.nextInt(64)];
        r.nextBytes(noise);
        return noise;
    }

    private static int invalidCode(Random r) {
        switch (r.nextInt(4)) {
            case 0: return 10;
            case 1: return -1;
            case 2: return Integer.MIN_VALUE;
            default: return 10 + r.nextInt(Integer.MAX_VALUE - 10);
        }
    }

    private static int anyInt(Random r) {
        switch (r.nextInt(4)) {
            case 0: return r.nextInt();
            case 1: return r.nextInt(100);
            case 2: return -1 - r.nextInt(100);
            default: return r.nextBoolean() ? Integer.MAX_VALUE : Integer.MIN_VALUE;
        }
    }

    private static byte[] request(Random r) {
        final int code = r.nextInt(10);
        final ByteArrayOutputStream b = new ByteArrayOutputStream();
        b.writeBytes(WireClient.ints(code));
        final int ints = code == 0 || code == 2 || code == 4 || code == 6 ? 4 : code == 8 ? 1 : 0;
        for (int i = 0; i < ints; ++i) b.writeBytes(WireClient.ints(anyInt(r)));
        if (code == 4) {
            final byte[] flag = new byte[4];
            r.nextBytes(flag);
            if (r.nextBoolean()) flag[0] = (byte) r.nextInt(2);
            b.writeBytes(flag);
        }
        if (code == 4 || code == 5 || code == 6 || code == 7 || code == 9) b.writeBytes(textField(r));
        if (code == 9) b.writeBytes(WireClient.ints(anyInt(r)));
        return b.toByteArray();
    }

    /** A text element: N and, for N > 0, N bytes; the counts around the limits included. */
    private static byte[] textField(Random r) {
        final int n;
        switch (r.nextInt(10)) {
            case 0: n = 0; break;
            case 1: n = -1 - r.nextInt(5); break;
            case 2: n = 2046 + r.nextInt(4); break;  // the last that fit, the first that do not
            case 3: n = 2048 + r.nextInt(8000); break;
            case 4: n = 2 * r.nextInt(20) + 1; break;
            default: n = 2 * r.nextInt(40); break;
        }
        final byte[] units = new byte[Math.max(n, 0)];
        final boolean nuls = r.nextBoolean();  // half the texts hold none, so long ones stay long
        for (int i = 0; i + 1 < units.length; i += 2) {
            final int pick = r.nextInt(20);
            final char c = pick == 0 && nuls ? '\u0000' : pick == 1 ? (char) (0xD800 + r.nextInt(0x800))
                         : (char) ('a' + r.nextInt(26));
            units[i] = (byte) c;
            units[i + 1] = (byte) (c >> 8);
        }
        if (units.length % 2 == 1) units[units.length - 1] = (byte) r.nextInt(256);
        return WireClient.concat(WireClient.ints(n), units);
    }

    /** A few bytes flipped, dropped or put in. */
    private static byte[] mutate(byte[] b, Random r) {
        final ByteArrayOutputStream out = new ByteArrayOutputStream();
        final int edits = 1 + r.nextInt(4);
        for (int i = 0; i < b.length; ++i) {
            final int roll = r.nextInt(Math.max(b.length / edits, 1));
            if (roll == 0) {
                switch (r.nextInt(3)) {
                    case 0: out.write(b[i] ^ (1 << r.nextInt(8))); break;
                    case 1: break;  // dropped
                    default: out.write(r.nextInt(256)); out.write(b[i]); break;
                }
            } else {
                out.write(b[i]);
            }
        }
        return out.toByteArray();
    }

    // ---- one connection ----

    static final class Received {
        long bytes;
        boolean reset;
    }

    /** Sends the stream, ends the sending side, and counts what comes back until the server closes. */
    private static Received exchange(int port, byte[] stream) throws IOException {
        final Received r = new Received();
        try (Socket s = LocalNet.connect(port)) {
            s.setSoTimeout(10_000);
            try {
                s.getOutputStream().write(stream);
                s.shutdownOutput();
                final InputStream in = s.getInputStream();
                final byte[] buffer = new byte[8192];
                for (int n; (n = in.read(buffer)) > 0;) r.bytes += n;
            } catch (SocketException e) {
                r.reset = true;  // a time-out is no SocketException and fails the test
            }
        }
        return r;
    }
}
