package velnory.testhost;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;

/**
 * The test host as a process of its own, for tests that need the server in
 * another JVM:
 *
 * <pre>
 *   java -Djava.library.path=BUILD/lib -cp velnory_testhost.jar velnory.testhost.HostMain \
 *        [-q] PORT [method=answer ...]
 * </pre>
 *
 * Answers: {@code getText=some text}, {@code getCursor=3,7} (empty: an empty
 * array), {@code NAME=true|false} for the boolean methods. A port of 0 picks
 * a free one. Prints "listening PORT HANDLE" once the processor listens, then
 * "call METHOD(ARGS)" for each host call; a line "stop" or the end of stdin
 * ends the run, after which it prints "ended RESULT" and exits. With -q no
 * calls are printed or kept (for long runs).
 */
public final class HostMain {
    private HostMain() {}

    public static void main(String[] args) throws Exception {
        final ScriptedHost host = new ScriptedHost();
        final boolean quiet = args.length > 0 && args[0].equals("-q");
        if (quiet) args = java.util.Arrays.copyOfRange(args, 1, args.length);
        for (int i = 1; i < args.length; i++) {
            final int eq = args[i].indexOf('=');
            final String method = args[i].substring(0, eq);
            final String value = args[i].substring(eq + 1);
            host.script.answer(method, parse(method, value));
        }
        if (quiet) host.script.record(false);
        else host.script.onCall(c -> emit("call " + c));
        host.init0();
        int port = Integer.parseInt(args[0]);
        if (port == 0) port = LocalNet.freePort();
        final ProcessorRun run = ProcessorRun.start(host, port);
        if (!run.awaitListening()) {
            emit("failed " + run.join(5000));
            System.exit(2);
        }
        emit("listening " + port + " " + host.cppTermInfo);
        final BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        for (String line; (line = in.readLine()) != null && !line.equals("stop");) {
            // wait for the end
        }
        run.close();
        emit("ended " + run.join(0));
        System.exit(0);
    }

    private static Object parse(String method, String value) {
        switch (method) {
            case "getText":
                return value;
            case "getCursor":
                if (value.isEmpty()) return new int[0];
                final String[] parts = value.split(",");
                final int[] a = new int[parts.length];
                for (int i = 0; i < parts.length; i++) a[i] = Integer.parseInt(parts[i].trim());
                return a;
            default:
                return Boolean.parseBoolean(value);
        }
    }

    private static synchronized void emit(String line) {
        System.out.println(line);
        System.out.flush();
    }
}
