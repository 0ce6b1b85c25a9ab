package velnory.demo;

import static velnory.host.Options.number;
import static velnory.host.Options.value;

import java.awt.AWTError;
import java.awt.GraphicsEnvironment;
import java.io.PrintStream;
import java.nio.file.Path;
import qorin.outsideinterface.TermInfoImp;
import velnory.host.HostMethods;
import velnory.host.HostOperations;
import velnory.host.LiveView;
import velnory.host.Serving;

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
        Serving serving = Serving.prepare("velnory-demo-host", TermInfoImp.LIBRARY, o.port);
        if (serving == null) return 1;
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
        if (!serving.start(host, terminal::close)) return 1;
        System.err.println("velnory-demo-host: serving on " + serving.at() + " (user " + o.user + "); Ctrl-C stops");
        if (o.portFile != null && !serving.writePort(o.portFile)) return 1;
        if (o.show) new LiveView(shown(terminal), out, serving.at() + "   Ctrl-C stops").start();
        if (o.window) {
            try {
                TerminalWindow.open(terminal, "velnory demo host " + serving.at(), serving.at(), System.err);
            } catch (AWTError | IllegalStateException e) {
                System.err.println("velnory-demo-host: cannot open the window: " + e.getMessage());
                return 1;
            }
        }
        return serving.awaitEnd();
    }

    // The terminal as --show follows it: input positions underlined.
    private static LiveView.Screen shown(Terminal terminal) {
        return new LiveView.Screen() {
            @Override
            public long awaitChange(long seen, int timeoutMs) throws InterruptedException {
                Terminal.Snapshot s = terminal.awaitChange(seen, timeoutMs);
                return s == null ? seen : s.version;
            }

            @Override
            public LiveView.Frame frame() {
                Terminal.Snapshot s = terminal.snapshot();
                return new LiveView.Frame(s.rows, Screen.COLS, s.cursorRow, s.cursorCol, s.input,
                    s.locked ? "keyboard locked" : "ready for input");
            }
        };
    }
}
