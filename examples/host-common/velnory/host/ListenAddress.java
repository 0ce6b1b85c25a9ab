package velnory.host;

import java.io.IOException;
import java.net.Inet4Address;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.UnknownHostException;

/**
 * Where the request processor listens, found by the library's own rule (the
 * first IPv4 address of this computer's host name), for a host's
 * messages only: the library looks it up again at every start and reports
 * nothing. Knowing it, the host can say where it serves and, when the
 * processor cannot listen, what was tried.
 */
public final class ListenAddress {
    /** This computer's host name, as the library looks it up. */
    public final String hostName;
    /** Its first IPv4 address; null when it resolves to none. */
    public final Inet4Address address;

    public ListenAddress(String hostName, Inet4Address address) {
        this.hostName = hostName;
        this.address = address;
    }

    public static ListenAddress find() {
        String name = hostName();
        try {
            for (InetAddress a : InetAddress.getAllByName(name))
                if (a instanceof Inet4Address) return new ListenAddress(name, (Inet4Address) a);
        } catch (UnknownHostException e) {
            // resolves to nothing
        }
        return new ListenAddress(name, null);
    }

    private static String hostName() {
        try {
            return InetAddress.getLocalHost().getHostName();
        } catch (UnknownHostException e) {
            // The message starts with the name that did not resolve: "name: ...".
            String m = String.valueOf(e.getMessage());
            int colon = m.indexOf(':');
            return colon > 0 ? m.substring(0, colon) : m;
        }
    }

    /** "10.99.0.1:12081". */
    public String at(int port) { return address.getHostAddress() + ":" + port; }

    /**
     * Binds the address and port as the processor will (address reuse on, as
     * the library has it on POSIX); null when that works, else the system's
     * reason.
     */
    public String bindProblem(int port) {
        try (ServerSocket s = new ServerSocket()) {
            s.setReuseAddress(true);
            s.bind(new InetSocketAddress(address, port));
            return null;
        } catch (IOException e) {
            return String.valueOf(e.getMessage());
        }
    }

    /** True when a connection to the address and port is accepted within timeoutMs. */
    public boolean accepts(int port, int timeoutMs) {
        try (Socket s = new Socket()) {
            s.connect(new InetSocketAddress(address, port), timeoutMs);
            return true;
        } catch (IOException e) {
            return false;
        }
    }

    /** What to tell a user when nothing can listen at the address and port. */
    public String cannotListen(int port, String reason) {
        if (address == null) {
            return "the host name " + hostName + " resolves to no IPv4 address, so the request processor has"
                + " nothing to listen on.\n  See: getent ahostsv4 " + hostName
                + "   (an /etc/hosts line \"<address> " + hostName + "\" gives it one)";
        }
        String a = address.getHostAddress();
        return "cannot listen on " + at(port)
            + (reason == null ? "" : " (" + reason + ")") + ".\n"
            + "  It listens on the first IPv4 address of this computer's host name " + hostName
            + " (getent ahostsv4 " + hostName + "), never on all addresses.\n"
            + "  Likely: port " + port + " is in use there (ss -ltn 'sport = :" + port + "'; try --port 0),\n"
            + "  or " + a + " is not an address of this computer (ip -4 addr): correct the host name's line"
            + " in /etc/hosts.";
    }
}
