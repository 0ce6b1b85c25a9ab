package velnory.testhost;

import java.io.IOException;
import java.net.Socket;
import qorin.outsideinterface.TermInfoImp;

/**
 * One call of {@code TermInfoImp.runRequestProcessor} on a thread of its own,
 * as the host application makes it.
 *
 * <pre>
 *   try (ProcessorRun run = ProcessorRun.serve()) {     // new host, init0, free port, listening
 *       run.host.script.answer("canInput", true);
 *       try (WireClient c = run.connect()) { ... }      // close clients before the run
 *   }                                                   // stop, wake, join
 * </pre>
 *
 * Every wait is bounded; a run that does not end in time is reported, never
 * waited on for ever.
 */
public final class ProcessorRun implements AutoCloseable {
    /** The host object, or null for a run started on a bare handle. */
    public final ScriptedHost host;
    public final int handle;
    public final int port;

    private final Thread thread;
    private volatile Integer result;
    private boolean stopped;

    private ProcessorRun(ScriptedHost host, int handle, int port) {
        this.host = host;
        this.handle = handle;
        this.port = port;
        this.thread = new Thread(() -> result = ScriptedHost.NATIVES.runRequestProcessor(port, handle),
                                 "processor-" + port);
        this.thread.setDaemon(true);
        this.thread.start();
    }

    /** Starts a run with {@code handle} on {@code port}; returns at once. */
    public static ProcessorRun start(int handle, int port) {
        return new ProcessorRun(null, handle, port);
    }

    /** Starts a run for {@code host}'s handle on {@code port}; returns at once. */
    public static ProcessorRun start(ScriptedHost host, int port) {
        return new ProcessorRun(host, host.cppTermInfo, port);
    }

    /** A new host object, bound with init0 and served on a free port; returns once it listens. */
    public static ProcessorRun serve() throws IOException, InterruptedException {
        final ScriptedHost host = new ScriptedHost();
        host.init0();
        return serve(host);
    }

    /** Serves the bound {@code host} on a free port; returns once it listens. */
    public static ProcessorRun serve(ScriptedHost host) throws IOException, InterruptedException {
        final ProcessorRun run = start(host, LocalNet.freePort());
        if (!run.awaitListening()) {
            run.close();
            throw new IllegalStateException("the processor does not listen on port " + run.port
                                            + "; it returned " + run.result);
        }
        return run;
    }

    /** Waits at most 5 s until the run listens; false if it does not (or has ended). */
    public boolean awaitListening() throws IOException, InterruptedException {
        final long end = System.nanoTime() + 5_000_000_000L;
        while (!LocalNet.isListening(port)) {
            if (!thread.isAlive() || System.nanoTime() > end) return false;
            Thread.sleep(5);
        }
        return true;
    }

    /** A raw wire client connected to this run. */
    public WireClient connect() throws IOException {
        return new WireClient(port);
    }

    public boolean isAlive() {
        return thread.isAlive();
    }

    /**
     * runRequestProcessor's result once it has returned within {@code timeoutMs}
     * (0: no waiting); null if it still runs.
     */
    public Integer join(long timeoutMs) throws InterruptedException {
        if (timeoutMs > 0) thread.join(timeoutMs);
        return thread.isAlive() ? null : result;
    }

    /** {@code stop(handle)}, once. */
    public void stop() {
        if (stopped) return;
        stopped = true;
        ScriptedHost.NATIVES.stop(handle);
    }

    /** stop(), then the result within {@code timeoutMs}: a plain stop seen at the end of the current wait. */
    public Integer stopAndJoin(long timeoutMs) throws InterruptedException {
        stop();
        return join(timeoutMs);
    }

    /**
     * Ends the run quickly and releases the session: stop(), then one
     * connection that wakes the listening wait (a stopped processor does not
     * accept it), then a join of at most 5 s. Close this run's clients first:
     * a stop on an open connection waits for the connection's 60 s wait.
     */
    @Override
    public void close() {
        stop();
        try {
            if (thread.isAlive()) {
                Socket wake = null;
                try {
                    wake = LocalNet.connect(port);  // being queued is enough: nothing is sent
                } catch (IOException refused) {
                    // the listening socket is already gone
                }
                thread.join(5000);
                if (wake != null) closeQuietly(wake);
            }
            if (join(5000) == null) {
                throw new IllegalStateException("the processor on port " + port + " did not end");
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IllegalStateException("interrupted while ending the processor on port " + port, e);
        }
    }

    private static void closeQuietly(Socket s) {
        try {
            s.close();
        } catch (IOException ignored) {
            // nothing left to do with it
        }
    }
}
