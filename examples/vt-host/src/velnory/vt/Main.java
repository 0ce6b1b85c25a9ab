package velnory.vt;

import static velnory.host.Options.number;
import static velnory.host.Options.value;

import java.io.IOException;
import java.io.PrintStream;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.concurrent.TimeUnit;
import qorin.outsideinterface.TermInfoImp;
import velnory.host.HostMethods;
import velnory.host.LiveView;
import velnory.host.Serving;

/**
 * The vt host: runs a program on a pseudo-terminal, binds a {@link
 * TermInfoImp} over libvterm's screen of it to the velnorys library, and
 * serves it until the program has ended and no client has called for the
 * linger time, or until Ctrl-C or SIGTERM.
 */
public final class Main {
    static final String NAME = "velnory-vt-host";
    static final String USAGE = String.join("\n",
        "usage: velnory-vt-host [options] [--] PROGRAM [ARGS...]",
        "",
        "Runs PROGRAM on a pseudo-terminal (TERM=xterm-256color) and serves its",
        "screen to velnoryc clients on this computer. Once PROGRAM has ended the",
        "host serves its last screen until no client has called for the linger",
        "time, then ends; reset-term starts PROGRAM again. Ctrl-C or SIGTERM end",
        "the host, PROGRAM and everything it started at once.",
        "",
        "  --port N          port to listen on (default 12081); 0 picks a free one",
        "  --port-file FILE  write the port to FILE once the host serves",
        "  --rows R          the terminal's rows (default 24)",
        "  --cols C          its columns (default 80)",
        "  --settle MS       the quiet can-input waits for (default 50)",
        "  --linger MS       how long the host serves an ended program's last",
        "                    screen after the last call (default 5000)",
        "  --show            show the screen live in this terminal",
        "  --trace           print every call from a client on standard output",
        "  --help            this text");

    static final class Options {
        int port = 12081;
        Path portFile;
        int rows = 24;
        int cols = 80;
        int settleMs = 50;
        int lingerMs = 5000;
        boolean show;
        boolean trace;
        String[] program;
    }

    private Main() {}

    public static void main(String[] args) throws InterruptedException {
        Options o;
        try {
            o = parse(args);
        } catch (IllegalArgumentException e) {
            System.err.println(NAME + ": " + e.getMessage());
            System.err.println("Try --help.");
            System.exit(2);
            return;
        }
        if (o == null) {
            System.out.println(USAGE);
            return;
        }
        int status = run(o);
        // A stop runs the shutdown hook, which ends the program.
        System.exit(status);
    }

    static Options parse(String[] args) {
        Options o = new Options();
        for (int i = 0; i < args.length; i++) {
            String a = args[i];
            if (a.equals("--") || !a.startsWith("-")) {
                o.program = Arrays.copyOfRange(args, a.equals("--") ? i + 1 : i, args.length);
                break;
            }
            switch (a) {
                case "--help": case "-h": return null;
                case "--show": o.show = true; break;
                case "--trace": o.trace = true; break;
                case "--port": o.port = number(a, value(args, ++i, a), 0, 65535); break;
                case "--port-file": o.portFile = Path.of(value(args, ++i, a)); break;
                case "--rows": o.rows = number(a, value(args, ++i, a), 2, 500); break;
                case "--cols": o.cols = number(a, value(args, ++i, a), 10, 1000); break;
                case "--settle": o.settleMs = number(a, value(args, ++i, a), 0, 10_000); break;
                case "--linger": o.lingerMs = number(a, value(args, ++i, a), 0, 86_400_000); break;
                default: throw new IllegalArgumentException("unknown option " + a);
            }
        }
        if (o.program == null || o.program.length == 0) throw new IllegalArgumentException("no PROGRAM to run");
        return o;
    }

    private static int run(Options o) throws InterruptedException {
        Serving serving = Serving.prepare(NAME, TermInfoImp.LIBRARY, o.port);
        if (serving == null) return 1;
        try {
            System.loadLibrary(VtTerminal.LIBRARY);
        } catch (UnsatisfiedLinkError e) {
            System.err.println(NAME + ": cannot load " + System.mapLibraryName(VtTerminal.LIBRARY)
                + " from java.library.path=" + System.getProperty("java.library.path"));
            return 1;
        }
        VtTerminal terminal;
        try {
            terminal = VtTerminal.start(o.program, o.rows, o.cols, o.settleMs);
        } catch (IOException e) {
            System.err.println(NAME + ": cannot start " + e.getMessage());
            return 1;
        }
        PrintStream out = System.out;
        HostMethods methods = new HostMethods(terminal, o.trace ? line -> out.println("call " + line) : null);
        TermInfoImp host = new TermInfoImp(methods);
        if (!serving.start(host, terminal::close)) return 1;
        String program = String.join(" ", o.program);
        System.err.println(NAME + ": serving " + program + " (" + o.rows + " x " + o.cols + ") on " + serving.at()
            + "; Ctrl-C stops");
        if (o.portFile != null && !serving.writePort(o.portFile)) return 1;
        if (o.show) new LiveView(shown(terminal), out, serving.at() + "   Ctrl-C stops").start();
        lingerAfterEnd(terminal, methods, o.lingerMs, o.program[0]);
        return 0;
    }

    // Returns once the program has ended and no client has called for
    // lingerMs since; a reset that starts it again starts the count anew.
    private static void lingerAfterEnd(VtTerminal terminal, HostMethods host, int lingerMs, String program) {
        long version = 0;
        long endedAt = 0;
        for (;;) {
            if (terminal.running()) {
                endedAt = 0;
                version = terminal.awaitChange(version, 60_000);
                continue;
            }
            if (endedAt == 0) {
                endedAt = System.nanoTime();
                System.err.println(NAME + ": " + program + " ended (" + describe(terminal.exitStatus())
                    + "); its last screen is served until no client has called for " + lingerMs + " ms");
            }
            long now = System.nanoTime();
            long quietMs = TimeUnit.NANOSECONDS.toMillis(now - Math.max(host.lastCall(), endedAt));
            long left = lingerMs - quietMs;
            if (left <= 0) return;
            version = terminal.awaitChange(version, (int) Math.min(left, 1000));
        }
    }

    private static String describe(int status) {
        int signal = status & 0x7f;
        return signal == 0 ? "status " + ((status >> 8) & 0xff) : "signal " + signal;
    }

    // The program's screen as --show follows it.
    private static LiveView.Screen shown(VtTerminal terminal) {
        return new LiveView.Screen() {
            @Override
            public long awaitChange(long seen, int timeoutMs) { return terminal.awaitChange(seen, timeoutMs); }

            @Override
            public LiveView.Frame frame() {
                int[] at = terminal.getCursor();
                String[] rows = terminal.getText(1, 1, terminal.rows(), terminal.cols()).split("\n", -1);
                String state = terminal.running() ? (terminal.canInput() ? "ready for input" : "busy") : "ended";
                return new LiveView.Frame(rows, terminal.cols(), at[0], at[1], null, state);
            }
        };
    }
}
