package velnory.testhost;

import java.io.IOException;
import java.net.Inet4Address;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/**
 * This computer's own address as both libraries find it, free ports, and a
 * look at whether a port is listening (Linux: /proc/net/tcp, so that looking
 * makes no connection the server would count).
 */
public final class LocalNet {
    private LocalNet() {}

    /** The first IPv4 address of this computer's own host name. */
    public static InetAddress address() throws IOException {
        for (InetAddress a : InetAddress.getAllByName(InetAddress.getLocalHost().getHostName())) {
            if (a instanceof Inet4Address) return a;
        }
        throw new IOException("the host name has no IPv4 address");
    }

    /** A port that was free a moment ago on the local address. */
    public static int freePort() throws IOException {
        try (ServerSocket s = new ServerSocket()) {
            s.bind(new InetSocketAddress(address(), 0));
            return s.getLocalPort();
        }
    }

    /** A plain connection to the local address at {@code port}. */
    public static Socket connect(int port) throws IOException {
        Socket s = new Socket();
        s.connect(new InetSocketAddress(address(), port), 5000);
        return s;
    }

    /** Whether an IPv4 socket listens on {@code port}. */
    public static boolean isListening(int port) throws IOException {
        final String hexPort = String.format(":%04X", port);
        final List<String> lines = Files.readAllLines(Path.of("/proc/net/tcp"));
        for (String line : lines.subList(1, lines.size())) {
            final String[] f = line.trim().split("\\s+");
            if (f.length > 3 && f[1].endsWith(hexPort) && f[3].equals("0A")) return true;
        }
        return false;
    }

    /** Waits at most {@code timeoutMs} until {@code port} listens; whether it does. */
    public static boolean awaitListening(int port, long timeoutMs) throws IOException, InterruptedException {
        final long end = System.nanoTime() + timeoutMs * 1_000_000L;
        while (!isListening(port)) {
            if (System.nanoTime() > end) return false;
            Thread.sleep(5);
        }
        return true;
    }
}
