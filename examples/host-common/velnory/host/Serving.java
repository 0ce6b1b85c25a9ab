package velnory.host;

import java.io.IOException;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.concurrent.atomic.AtomicBoolean;
import qorin.outsideinterface.TermInfoImp;
import velnory.PrivateFiles;

/**
 * What every host of ours does the same way around its host object: find
 * where to listen, run velnorys' request processor on a thread of its own
 * (again after it ends by itself), say when it serves, write the port file,
 * and stop at once on Ctrl-C or SIGTERM. Messages go to standard error,
 * each starting with the host's name.
 */
public final class Serving {
    /** The host object's natives, with its handle. */
    private interface Processor {
        /** runRequestProcessor(port, handle): returns when the processor ends. */
        int run(int port);

        /** stop(handle). */
        void stop();
    }

    // A stop: how long the process waits for the request processor to end
    // once its waits have been woken. Only a call into the host that is
    // still running (a check waiting for its text) can make it longer.
    private static final long STOP_WAIT_MS = 50;

    private final String name;
    private final ListenAddress where;
    private final int port;
    private final AtomicBoolean stopping = new AtomicBoolean();
    private final AtomicBoolean failed = new AtomicBoolean();
    private Thread processor;

    private Serving(String name, ListenAddress where, int port) {
        this.name = name;
        this.where = where;
        this.port = port;
    }

    /**
     * Loads the server library and finds the address and port to serve on
     * ({@code requestedPort}, or a free one for 0); null, after saying why,
     * when there is none.
     */
    public static Serving prepare(String name, String library, int requestedPort) {
        try {
            System.loadLibrary(library);
        } catch (UnsatisfiedLinkError e) {
            System.err.println(name + ": cannot load " + System.mapLibraryName(library)
                + " from java.library.path=" + System.getProperty("java.library.path"));
            return null;
        }
        ListenAddress where = ListenAddress.find();
        if (where.address == null) {
            System.err.println(name + ": " + where.cannotListen(requestedPort, null));
            return null;
        }
        int port;
        try {
            port = freePort(requestedPort);
        } catch (IOException e) {
            System.err.println(name + ": port " + requestedPort + " is in use (" + e.getMessage()
                + "); --port 0 picks a free one");
            return null;
        }
        String bindProblem = where.bindProblem(port);
        if (bindProblem != null) {
            System.err.println(name + ": " + where.cannotListen(port, bindProblem));
            return null;
        }
        return new Serving(name, where, port);
    }

    /** "10.99.0.1:12081". */
    public String at() { return where.at(port); }

    /**
     * Makes the host object's session (init0), starts its request processor
     * and the stop on Ctrl-C or SIGTERM, which runs {@code onStop} last; true
     * once the processor accepts connections, false (it said why) when there
     * is no session (onStop has then run) or the processor does not accept.
     */
    public boolean start(TermInfoImp host, Runnable onStop) throws InterruptedException {
        host.init0();
        final int handle = host.handle();
        if (handle == 0) {
            System.err.println(name + ": init0 made no session");
            onStop.run();  // no stop will come to run it
            return false;
        }
        return start(new Processor() {
            @Override
            public int run(int port) { return host.runRequestProcessor(port, handle); }

            @Override
            public void stop() { host.stop(handle); }
        }, onStop);
    }

    private boolean start(Processor host, Runnable onStop) throws InterruptedException {
        processor = new Thread(() -> serve(host), "request-processor");
        processor.start();
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            if (stopping.getAndSet(true)) return;
            host.stop();
            // The processor sees the stop at the end of its current wait:
            // stop ends a wait on a client's connection at once, and a
            // connection ends the wait on the listening socket (a stopped
            // processor does not accept it). A processor still in native
            // code would hold the JVM's exit for 0.3 s.
            where.accepts(port, 50);
            try {
                processor.join(STOP_WAIT_MS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            onStop.run();
            System.err.println(processor.isAlive()
                ? name + ": stopped; the request processor was still serving a client and ends with the process"
                : name + ": stopped");
        }, "stop"));
        // Serving once a connection is accepted; the processor takes it and
        // sees it closed, which it serves without a call or a log line.
        return awaitListening();
    }

    /** Writes the port to {@code file}, whole or not at all, so that a reader never sees half a number. */
    public boolean writePort(Path file) {
        try {
            PrivateFiles.write(file, (port + "\n").getBytes(StandardCharsets.US_ASCII));
            return true;
        } catch (IOException e) {
            System.err.println(name + ": cannot write " + file + ": " + e.getMessage());
            return false;
        }
    }

    /** Waits for the processor to end: 1 when it failed, else 0 (a stop is under way). */
    public int awaitEnd() throws InterruptedException {
        processor.join();
        return failed.get() ? 1 : 0;
    }

    // True once the processor accepts a connection; false when it has ended
    // first (it said why), or after 30 s.
    private boolean awaitListening() throws InterruptedException {
        long deadline = System.nanoTime() + 30_000_000_000L;
        while (processor.isAlive()) {
            if (where.accepts(port, 1000)) return true;
            if (System.nanoTime() > deadline) {
                System.err.println(name + ": " + where.cannotListen(port, "no connection accepted within 30 s"));
                return false;
            }
            Thread.sleep(50);
        }
        return false;
    }

    // The processor ends by itself after an invalid command code: start it
    // again, unless it keeps ending at once (it could not listen).
    private void serve(Processor host) {
        int quickEnds = 0;
        while (!stopping.get()) {
            long started = System.nanoTime();
            int rc = host.run(port);
            if (stopping.get()) return;
            if (rc != 0) {
                System.err.println(name + ": the request processor did not start (" + rc + ")");
                failed.set(true);
                return;
            }
            quickEnds = System.nanoTime() - started < 1_000_000_000L ? quickEnds + 1 : 0;
            if (quickEnds == 3) {
                System.err.println(name + ": " + where.cannotListen(port,
                    "the request processor ended at once 3 times; velnorys.log has \"select error\" for each"));
                failed.set(true);
                return;
            }
            System.err.println(name + ": the request processor ended; starting it again");
            try {
                Thread.sleep(200);
            } catch (InterruptedException e) {
                return;
            }
        }
    }

    // The port itself when it is free, or a free one for 0. The check binds
    // every address, so a listener on any of them counts; a connection of an
    // earlier run still in TIME_WAIT does not, as for the processor.
    static int freePort(int port) throws IOException {
        try (ServerSocket s = new ServerSocket()) {
            s.setReuseAddress(true);
            s.bind(new InetSocketAddress(port));
            return s.getLocalPort();
        }
    }
}
