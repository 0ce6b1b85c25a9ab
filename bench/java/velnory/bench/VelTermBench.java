package velnory.bench;

import java.io.BufferedReader;
import java.io.BufferedWriter;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.nio.charset.StandardCharsets;

import qorin.outsideinterface.VelTerm;

/**
 * The Java client side of the benchmark: times calls through VelTerm in
 * blocks, at the driver's word, so that its rows are measured in turn with
 * the driver's own, and prints every sample for the driver to summarise.
 *
 * <p>Arguments: port, warm-up calls, timed calls per block, blocks, connect
 * calls. Commands on standard input, each answered by a line "done":
 * "go" (one block of every row, then reset, so that the driver can connect
 * again; the first also warms up), "connect" (the connect row). "end", or the
 * end of the input, prints per row a line "samples NAME COUNT FAILURES" and
 * COUNT lines, each the nanoseconds of one call.
 */
public final class VelTermBench {
    private VelTermBench() {}

    private interface Call {
        boolean run();  // true when the call gave the host's fixed answer
    }

    private static final int SCREEN_UNITS = 24 * 80;
    private static final int HANDOVER_CALLS = 100;  // untimed, after taking over the connection
    // Untimed calls go through the timing loop in pieces this long: a method
    // called often is compiled sooner than one long loop is.
    private static final int PIECE = 10;
    // At least this many warm-up calls per row: the JIT compiles the loop
    // and the call only after some thousands of them.
    private static final int JIT_WARMUP_CALLS = 20000;

    private static final class Row {
        final String name;
        final Call call;
        final long[] samples;
        int count;
        int failures;

        // Room for `timed` samples and a piece of dropped ones behind them.
        Row(String name, int timed, Call call) {
            this.name = name;
            this.call = call;
            this.samples = new long[timed + PIECE];
        }

        // Warm-up and hand-over calls go through the timing loop too, so
        // that the JIT has compiled the loop itself, not only the call,
        // before any sample counts; their samples are dropped.
        void untimed(int calls, Runnable before) {
            final int kept = count;
            for (int done = 0; done < calls; done += PIECE) {
                timed(Math.min(PIECE, calls - done), before);
                count = kept;
            }
        }

        void timed(int calls, Runnable before) {
            for (int i = 0; i < calls; ++i) {
                before.run();
                long t0 = System.nanoTime();
                boolean ok = call.run();
                long t1 = System.nanoTime();
                samples[count++] = t1 - t0;
                if (!ok) ++failures;
            }
        }

        void print(Writer out) throws Exception {
            out.write("samples " + name + " " + count + " " + failures + "\n");
            for (int i = 0; i < count; ++i) {
                out.write(Long.toString(samples[i]));
                out.write('\n');
            }
        }
    }

    public static void main(String[] args) throws Exception {
        final int port = Integer.parseInt(args[0]);
        final int warmup = Integer.parseInt(args[1]);
        final int block = Integer.parseInt(args[2]);
        final int blocks = Integer.parseInt(args[3]);
        final int connects = Integer.parseInt(args[4]);

        final int timed = block * blocks;
        Row[] rows = {
            new Row("isInputEnabled", timed, VelTerm::isInputEnabled),
            new Row("checkCursor", timed, () -> VelTerm.checkCursor(1, 1, 24, 80) == 1),
            new Row("pressKeys", timed, () -> VelTerm.pressKeys("[enter]")),
            new Row("getText", timed, () -> {
                String s = VelTerm.getText(1, 1, 24, 80);
                return s != null && s.length() == SCREEN_UNITS;
            }),
        };
        Row connect = new Row("connect", connects, VelTerm::isInputEnabled);

        VelTerm.resetport(port);
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.US_ASCII));
        Writer out = new BufferedWriter(new OutputStreamWriter(System.out, StandardCharsets.US_ASCII), 1 << 16);
        boolean warm = false;
        for (String line; (line = in.readLine()) != null && !line.equals("end"); ) {
            if (line.equals("go")) {
                for (Row r : rows) {
                    r.untimed(warm ? HANDOVER_CALLS : Math.max(warmup, JIT_WARMUP_CALLS), () -> {});
                    r.timed(block, () -> {});
                }
                warm = true;
            } else if (line.equals("connect")) {
                connect.untimed(connects / 10, VelTerm::reset);
                connect.timed(connects, VelTerm::reset);
            }
            VelTerm.reset();
            out.write("done\n");
            out.flush();
        }
        for (Row r : rows) r.print(out);
        connect.print(out);
        out.flush();
    }
}
