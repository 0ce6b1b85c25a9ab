package velnory.testhost;

import java.io.ByteArrayOutputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.Socket;
import java.net.SocketException;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;

/**
 * A raw client of the wire protocol: it writes the bytes it is given and
 * reads replies byte for byte, so that tests see exactly what the server
 * sends. Every read waits at most 10 s.
 */
public final class WireClient implements AutoCloseable {
    private final Socket socket;
    private final InputStream in;
    private final OutputStream out;

    public WireClient(int port) throws IOException {
        socket = LocalNet.connect(port);
        socket.setTcpNoDelay(true);
        socket.setSoTimeout(10_000);
        in = socket.getInputStream();
        out = socket.getOutputStream();
    }

    /** Little-endian 4-byte integers. */
    public static byte[] ints(int... values) {
        byte[] b = new byte[values.length * 4];
        for (int i = 0; i < values.length; i++) {
            for (int k = 0; k < 4; k++) b[i * 4 + k] = (byte) (values[i] >>> (8 * k));
        }
        return b;
    }

    /** Bytes given as ints 0..255, for literal byte sequences. */
    public static byte[] bytes(int... values) {
        byte[] b = new byte[values.length];
        for (int i = 0; i < values.length; i++) b[i] = (byte) values[i];
        return b;
    }

    /** A text element: its byte count, then its UTF-16LE units. */
    public static byte[] text(String s) {
        return concat(ints(s.length() * 2), s.getBytes(StandardCharsets.UTF_16LE));
    }

    public static byte[] concat(byte[]... parts) {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        for (byte[] p : parts) b.writeBytes(p);
        return b.toByteArray();
    }

    public static String hex(byte[] b) {
        StringBuilder s = new StringBuilder();
        for (byte x : b) s.append(String.format("%02X ", x & 0xff));
        return s.toString().trim();
    }

    public static int intAt(byte[] b, int offset) {
        return (b[offset] & 0xff) | (b[offset + 1] & 0xff) << 8 | (b[offset + 2] & 0xff) << 16
            | (b[offset + 3] & 0xff) << 24;
    }

    /** Writes the parts as they are, in one write. */
    public WireClient send(byte[]... parts) throws IOException {
        out.write(concat(parts));
        out.flush();
        return this;
    }

    /** Exactly {@code n} bytes; EOFException if the stream ends first. */
    public byte[] read(int n) throws IOException {
        byte[] b = in.readNBytes(n);
        if (b.length != n) throw new EOFException("got " + b.length + " of " + n + " bytes: " + hex(b));
        return b;
    }

    /** A text reply whole: its 4-byte count and that many bytes. */
    public byte[] readText() throws IOException {
        byte[] n = read(4);
        return concat(n, read(intAt(n, 0)));
    }

    /** Sends a request and reads a reply of {@code replyLength} bytes. */
    public byte[] exchange(byte[] request, int replyLength) throws IOException {
        send(request);
        return read(replyLength);
    }

    /** Whether nothing arrives and the connection stays open for {@code ms}. */
    public boolean silentFor(int ms) throws IOException {
        socket.setSoTimeout(ms);
        try {
            in.read();  // a byte or the end of the stream: not silent
            return false;
        } catch (SocketTimeoutException e) {
            return true;
        } catch (SocketException e) {
            return false;
        } finally {
            socket.setSoTimeout(10_000);
        }
    }

    /** Whether the server closes the connection within {@code ms} without sending a byte. */
    public boolean closedWithoutReply(int ms) throws IOException {
        socket.setSoTimeout(ms);
        try {
            return in.read() == -1;
        } catch (SocketTimeoutException e) {
            return false;
        } catch (SocketException reset) {
            return true;  // closed with our bytes unread
        } finally {
            socket.setSoTimeout(10_000);
        }
    }

    @Override
    public void close() throws IOException {
        socket.close();
    }
}
