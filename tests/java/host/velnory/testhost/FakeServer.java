package velnory.testhost;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketException;
import java.net.SocketTimeoutException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;

/**
 * A plain listening socket on the local address that plays the server side
 * by hand, for tests of the client library: it counts accepted connections
 * and lets a test read the exact request bytes and write any reply. Since a
 * client call blocks until its reply, the server side runs on a thread of
 * its own: {@link #async}.
 */
public final class FakeServer implements AutoCloseable {
    private final ServerSocket listener;
    private final ExecutorService thread = Executors.newSingleThreadExecutor(r -> {
        Thread t = new Thread(r, "fake-server");
        t.setDaemon(true);
        return t;
    });
    private int accepted;

    /** Listens on a free port of the local address. */
    public FakeServer() throws IOException {
        this(0);
    }

    /** Listens on {@code port} of the local address. */
    public FakeServer(int port) throws IOException {
        listener = new ServerSocket();
        listener.bind(new InetSocketAddress(LocalNet.address(), port));
    }

    public int port() {
        return listener.getLocalPort();
    }

    /** The next connection within {@code timeoutMs}, with a 10 s read time-out; null if none comes. */
    public Socket accept(int timeoutMs) throws IOException {
        listener.setSoTimeout(timeoutMs);
        try {
            final Socket s = listener.accept();
            s.setSoTimeout(10_000);
            s.setTcpNoDelay(true);
            synchronized (this) {
                accepted++;
            }
            return s;
        } catch (SocketTimeoutException none) {
            return null;
        }
    }

    /** How many connections were accepted so far. */
    public synchronized int accepted() {
        return accepted;
    }

    /** A server-side step to run on the server's thread. */
    public interface Step<T> {
        T run() throws Exception;
    }

    /** Runs {@code step} on the server's thread; get its result with a time-out. */
    public <T> Future<T> async(Step<T> step) {
        return thread.submit(step::run);
    }

    /** Exactly {@code n} bytes from {@code s}. */
    public static byte[] read(Socket s, int n) throws IOException {
        final byte[] b = s.getInputStream().readNBytes(n);
        if (b.length != n) throw new EOFException("got " + b.length + " of " + n + " bytes");
        return b;
    }

    /** Whether the peer closes {@code s} within {@code timeoutMs} (any byte first: false). */
    public static boolean closedByPeer(Socket s, int timeoutMs) throws IOException {
        s.setSoTimeout(timeoutMs);
        try {
            final InputStream in = s.getInputStream();
            return in.read() == -1;
        } catch (SocketTimeoutException open) {
            return false;
        } catch (SocketException reset) {
            return true;
        }
    }

    @Override
    public void close() throws IOException {
        thread.shutdownNow();
        try {
            thread.awaitTermination(5, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        listener.close();
    }
}
