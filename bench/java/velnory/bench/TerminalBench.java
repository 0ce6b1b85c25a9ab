package velnory.bench;

import java.io.BufferedWriter;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.lang.reflect.Field;
import java.nio.charset.StandardCharsets;

import velnory.Terminal;

/**
 * velnory.Terminal.text of a 24 x 80 screen against the C function it
 * stands on, vel_get_text, in the same JVM, on the same terminal and
 * connection: block by block in turn, so that drift weighs on both alike.
 * The C calls are timed in C (bench/terminal_bench_natives.cpp).
 *
 * <p>Arguments: port, warm-up calls, timed calls per block, blocks. Prints
 * per row "samples NAME COUNT FAILURES" and COUNT lines of nanoseconds.
 */
public final class TerminalBench {
    private TerminalBench() {}

    private static final int SCREEN_UNITS = 24 * 80;
    private static final int JIT_WARMUP_CALLS = 20000;

    static {
        System.loadLibrary("velnory_bench_jni");
    }

    // Times `calls` vel_get_text calls of the screen on the terminal `t`
    // into samples[from...]; answers how many did not give the whole screen.
    private static native int timeC(long t, int calls, long[] samples, int from);

    public static void main(String[] args) throws Exception {
        final int port = Integer.parseInt(args[0]);
        final int warmup = Math.max(Integer.parseInt(args[1]), JIT_WARMUP_CALLS);
        final int block = Integer.parseInt(args[2]);
        final int blocks = Integer.parseInt(args[3]);
        final long[] java = new long[block * blocks], c = new long[block * blocks], dropped = new long[warmup];
        int javaFailures = 0, cFailures = 0;
        try (Terminal t = Terminal.open(port)) {
            final Field f = Terminal.class.getDeclaredField("handle");
            f.setAccessible(true);
            final long handle = f.getLong(t);
            for (int i = 0; i < warmup; ++i) {
                if (t.text(1, 1, 24, 80).length() != SCREEN_UNITS) ++javaFailures;
            }
            cFailures += timeC(handle, warmup, dropped, 0);
            javaFailures = cFailures = 0;
            for (int b = 0; b < blocks; ++b) {
                for (int i = b * block; i < (b + 1) * block; ++i) {
                    final long t0 = System.nanoTime();
                    final String s = t.text(1, 1, 24, 80);
                    java[i] = System.nanoTime() - t0;
                    if (s.length() != SCREEN_UNITS) ++javaFailures;
                }
                cFailures += timeC(handle, block, c, b * block);
            }
        }
        final Writer out = new BufferedWriter(new OutputStreamWriter(System.out, StandardCharsets.US_ASCII), 1 << 16);
        print(out, "Terminal.text", java, javaFailures);
        print(out, "vel_get_text", c, cFailures);
        out.flush();
    }

    private static void print(Writer out, String name, long[] samples, int failures) throws Exception {
        out.write("samples " + name + " " + samples.length + " " + failures + "\n");
        for (long s : samples) {
            out.write(Long.toString(s));
            out.write('\n');
        }
    }
}
