package velnory.demo;

import java.awt.AWTError;
import java.awt.GraphicsEnvironment;
import java.io.IOException;
import java.io.PrintStream;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.concurrent.atomic.AtomicBoolean;
import qorin.outsideinterface.TermInfoImp;

/**
 * The demo host: binds a {@link TermInfoImp} over the demo terminal to the
 * velnorys library and serves it until it is stopped (Ctrl-C, SIGTERM).
 */
public final class Main {
    static final String USAGE = String.join("\n",
        "usage: velnory-demo-host [options]",
        "",
        "Runs the sample green-screen application and serves it to velnoryc",
        "clients on this computer until Ctrl-C.",
        "",
        "  --port N          port to listen on (default 12081); 0 picks a free one",
        "  --port-file FILE  write the port to FILE once the host serves",
        "  --user NAME       the user the sign-on screen accepts (default demo)",
        "  --password WORD   the password it accepts (default demo)",
        "  --delay MS        how long the application takes to answer a key (default 300)",
        "  --show            show the screen live in this terminal",
        "  --window          show the screen in a window and take its keys; the",
        "                    server's calls are handed to the window's event thread",
        "  --trace           print every call from a client on standard output",
        "  --help            this text");

    // A stop: how long the process waits for the request processor to end
    // once its waits have been woken. Only a call into this host that is
    // still running (a check waiting for its text) can make it longer.
    private static final long STOP_WAIT_MS = 50;

    static final class Options {
        int port = 12081;
        Path portFile;
        String user = "demo";
        String password = "demo";
        long delayMs = 300;
        boolean show;
        boolean window;
        boolean trace;
    }

    private Main() {}

    public static void main(String[] args) throws InterruptedException {
        Options o;
        try {
            o = parse(args);
        } catch (IllegalArgumentException e) {
            System.err.println("velnory-demo-host: " + e.getMessage());
            System.err.println("Try --help.");
            System.exit(2);
            return;
        }
        if (o == null) {
            System.out.println(USAGE);
            return;
        }
        int status = run(o);
        if (status != 0) System.exit(status);
        // Else a stop is under way: the shutdown hook ends the process.
    }

    static Options parse(String[] args) {
        Options o = new Options();
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            switch (a) {
                case "--help": case "-h": return null;
                case "--show": o.show = true; break;
                case "--window": o.window = true; break;
                case "--trace": o.trace = true; break;
                case "--port": o.port = number(a, value(args, ++i, a), 0, 65535); break;
                case "--port-file": o.portFile = Path.of(value(args, ++i, a)); break;
                case "--user": o.user = value(args, ++i, a); break;
                case "--password": o.password = value(args, ++i, a); break;
                case "--delay": o.delayMs = number(a, value(args, ++i, a), 0, 10_000); break;
                default: throw new IllegalArgumentException("unknown option " + a);
            }
        }
        if (o.user.isEmpty() || o.user.length() > 10 || o.password.length() > 10)
            throw new IllegalArgumentException("user and password take 1 to 10 and 0 to 10 characters");
        return o;
    }

    private static int run(Options o) throws InterruptedException {
        try {
            System.loadLibrary(TermInfoImp.LIBRARY);
        } catch (UnsatisfiedLinkError e) {
            System.err.println("velnory-demo-host: cannot load " + System.mapLibraryName(TermInfoImp.LIBRARY)
                + " from java.library.path=" + System.getProperty("java.library.path"));
            return 1;
        }
        ListenAddress where = ListenAddress.find();
        if (where.address == null) {
            System.err.println("velnory-demo-host: " + where.cannotListen(o.port, null));
            return 1;
        }
        int port;
        try {
            port = freePort(o.port);
        } catch (IOException e) {
            System.err.println("velnory-demo-host: port " + o.port + " is in use (" + e.getMessage()
                + "); --port 0 picks a free one");
            return 1;
        }
        String bindProblem = where.bindProblem(port);
        if (bindProblem != null) {
            System.err.println("velnory-demo-host: " + where.cannotListen(port, bindProblem));
            return 1;
        }

        if (o.window && GraphicsEnvironment.isHeadless()) {
            System.err.println("velnory-demo-host: --window needs a display, and there is none (DISPLAY is "
                + (System.getenv("DISPLAY") == null ? "not set" : "\"" + System.getenv("DISPLAY") + "\"") + ")");
            return 1;
        }

        PrintStream out = System.out;
        // In a window the event thread owns the terminal: the application answers
        // there, and the server's calls are handed to it.
        Terminal terminal = o.window
            ? new Terminal(new SampleApp(o.user, o.password), o.delayMs, TerminalWindow.eventThreadScheduler())
            : new Terminal(o.user, o.password, o.delayMs);
        HostOperations operations = o.window ? new EventThreadOperations(terminal) : terminal;
        TermInfoImp host = new TermInfoImp(new HostMethods(operations, o.trace ? line -> out.println("call " + line) : null));
        host.init0();
        final int handle = host.handle();
        if (handle == 0) {
            System.err.println("velnory-demo-host: init0 made no session");
            return 1;
        }

        AtomicBoolean stopping = new AtomicBoolean();
        AtomicBoolean failed = new AtomicBoolean();
        Thread processor = new Thread(() -> serve(host, where, port, handle, stopping, failed), "request-processor");
        processor.start();
        Runtime.getRuntime().addShutdownHook(new Thread(() -> {
            if (stopping.getAndSet(true)) return;
            host.stop(handle);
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
            terminal.close();
            System.err.println(processor.isAlive()
                ? "velnory-demo-host: stopped; the request processor was still serving a client and ends with the"
                    + " process"
                : "velnory-demo-host: stopped");
        }, "stop"));

        // Serving once a connection is accepted; the processor takes it and
        // sees it closed, which it serves without a call or a log line.
        if (!awaitListening(where, port, processor)) return 1;
        System.err.println("velnory-demo-host: serving on " + where.at(port) + " (user " + o.user + "); Ctrl-C stops");
        if (o.portFile != null && !writePort(o.portFile, port)) return 1;
        if (o.show) new LiveView(terminal, out, where.at(port) + "   Ctrl-C stops").start();
        if (o.window) {
            try {
                TerminalWindow.open(terminal, "velnory demo host " + where.at(port), where.at(port), System.err);
            } catch (AWTError | IllegalStateException e) {
                System.err.println("velnory-demo-host: cannot open the window: " + e.getMessage());
                return 1;
            }
        }

        processor.join();
        return failed.get() ? 1 : 0;
    }

    // True once the processor accepts a connection; false when it has ended
    // first (it said why), or after 30 s.
    private static boolean awaitListening(ListenAddress where, int port, Thread processor) throws InterruptedException {
        long deadline = System.nanoTime() + 30_000_000_000L;
        while (processor.isAlive()) {
            if (where.accepts(port, 1000)) return true;
            if (System.nanoTime() > deadline) {
                String why = "no connection accepted within 30 s";
                System.err.println("velnory-demo-host: " + where.cannotListen(port, why));
                return false;
            }
            Thread.sleep(50);
        }
        return false;
    }

    // The processor ends by itself after an invalid command code: start it
    // again, unless it keeps ending at once (it could not listen).
    private static void serve(TermInfoImp host, ListenAddress where, int port, int handle, AtomicBoolean stopping,
                              AtomicBoolean failed) {
        int quickEnds = 0;
        while (!stopping.get()) {
            long started = System.nanoTime();
            int rc = host.runRequestProcessor(port, handle);
            if (stopping.get()) return;
            if (rc != 0) {
                System.err.println("velnory-demo-host: the request processor did not start (" + rc + ")");
                failed.set(true);
                return;
            }
            quickEnds = System.nanoTime() - started < 1_000_000_000L ? quickEnds + 1 : 0;
            if (quickEnds == 3) {
                System.err.println("velnory-demo-host: " + where.cannotListen(port,
                    "the request processor ended at once 3 times; velnorys.log has \"select error\" for each"));
                failed.set(true);
                return;
            }
            System.err.println("velnory-demo-host: the request processor ended; starting it again");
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

    // Written whole or not at all, so that a reader never sees half a number.
    private static boolean writePort(Path file, int port) {
        try {
            Path tmp = file.resolveSibling(file.getFileName() + ".tmp");
            Files.write(tmp, (port + "\n").getBytes(StandardCharsets.US_ASCII));
            Files.move(tmp, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
            return true;
        } catch (IOException e) {
            System.err.println("velnory-demo-host: cannot write " + file + ": " + e.getMessage());
            return false;
        }
    }

    private static String value(String[] args, int i, String option) {
        if (i >= args.length) throw new IllegalArgumentException(option + " needs a value");
        return args[i];
    }

    private static int number(String option, String text, int min, int max) {
        try {
            int n = Integer.parseInt(text);
            if (n >= min && n <= max) return n;
        } catch (NumberFormatException e) {
            // reported below
        }
        throw new IllegalArgumentException(option + " takes a number from " + min + " to " + max + ", not " + text);
    }
}
