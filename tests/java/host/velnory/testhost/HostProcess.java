package velnory.testhost;

import java.io.BufferedReader;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * {@link HostMain} in a JVM of its own (with -Xcheck:jni), for tests that
 * need the server in another process. The child finds velnorys and the test
 * host where this JVM does: the system properties velnory.lib and
 * velnory.classpath (set by the build's test commands), else
 * java.library.path and java.class.path.
 */
public final class HostProcess implements AutoCloseable {
    private final Process process;
    private final List<String> out = new ArrayList<>();
    private final StringBuilder err = new StringBuilder();
    private final Thread outReader;
    private final Thread errReader;
    /** The port the child's processor listens on. */
    public final int port;

    /** What to start: answers, JVM arguments, a working directory, a command prefix. */
    public static final class Options {
        final List<String> answers = new ArrayList<>();
        final List<String> jvmArgs = new ArrayList<>();
        final List<String> prefix = new ArrayList<>();
        File directory;
        boolean quiet;

        /** An answer as HostMain takes it: "getText=abc", "getCursor=3,7", "canInput=true". */
        public Options answer(String methodEqualsValue) {
            answers.add(methodEqualsValue);
            return this;
        }

        public Options jvmArg(String arg) {
            jvmArgs.add(arg);
            return this;
        }

        /** The child's working directory (default: this process's). */
        public Options directory(File dir) {
            directory = dir;
            return this;
        }

        /** A command the java command is handed to, for example setpriv and its options. */
        public Options prefix(String... command) {
            prefix.addAll(List.of(command));
            return this;
        }

        /** No "call" lines and no recorded calls: for long runs. */
        public Options quiet() {
            quiet = true;
            return this;
        }
    }

    public static Options options() {
        return new Options();
    }

    /** Starts the child and waits at most 20 s for it to listen. */
    public static HostProcess start(Options o) throws IOException, InterruptedException {
        return new HostProcess(o);
    }

    private HostProcess(Options o) throws IOException, InterruptedException {
        final List<String> cmd = new ArrayList<>(o.prefix);
        cmd.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        cmd.add("-Xcheck:jni");
        cmd.add("-XX:-UsePerfData");
        cmd.add("-Djava.library.path=" + property("velnory.lib", "java.library.path"));
        cmd.addAll(o.jvmArgs);
        cmd.add("-cp");
        cmd.add(property("velnory.classpath", "java.class.path"));
        cmd.add(HostMain.class.getName());
        if (o.quiet) cmd.add("-q");
        cmd.add("0");
        cmd.addAll(o.answers);
        final ProcessBuilder b = new ProcessBuilder(cmd);
        if (o.directory != null) b.directory(o.directory);
        process = b.start();
        outReader = drain(process.getInputStream(), true);
        errReader = drain(process.getErrorStream(), false);
        final String first = awaitLine("listening ", 20_000);
        if (first == null) {
            process.destroyForcibly().waitFor(5, TimeUnit.SECONDS);
            throw new IOException("the host process did not start listening: " + cmd + "\nstdout: "
                                  + stdout() + "\nstderr: " + stderr());
        }
        port = Integer.parseInt(first.split(" ")[1]);
    }

    private static String property(String own, String fallback) {
        return System.getProperty(own, System.getProperty(fallback));
    }

    private Thread drain(InputStream s, boolean lines) {
        final Thread t = new Thread(() -> {
            try (BufferedReader r = new BufferedReader(new InputStreamReader(s, StandardCharsets.UTF_8))) {
                for (String line; (line = r.readLine()) != null;) {
                    synchronized (this) {
                        if (lines) out.add(line);
                        else err.append(line).append('\n');
                        notifyAll();
                    }
                }
            } catch (IOException ignored) {
                // the child is gone
            }
        });
        t.setDaemon(true);
        t.start();
        return t;
    }

    /** The first stdout line that starts with {@code prefix}, waiting at most {@code timeoutMs}; null if none. */
    public synchronized String awaitLine(String prefix, long timeoutMs) throws InterruptedException {
        final long end = System.nanoTime() + timeoutMs * 1_000_000L;
        for (;;) {
            for (String line : out) {
                if (line.startsWith(prefix)) return line;
            }
            final long left = (end - System.nanoTime()) / 1_000_000L;
            if (left <= 0 || !process.isAlive() && !outReader.isAlive()) return null;
            wait(Math.min(left, 100));
        }
    }

    /** Waits at most {@code timeoutMs} until the child has reported {@code n} calls; whether it has. */
    public synchronized boolean awaitCalls(int n, long timeoutMs) throws InterruptedException {
        final long end = System.nanoTime() + timeoutMs * 1_000_000L;
        while (calls().size() < n) {
            final long left = (end - System.nanoTime()) / 1_000_000L;
            if (left <= 0) return false;
            wait(Math.min(left, 100));
        }
        return true;
    }

    /** The child's stdout lines so far. */
    public synchronized List<String> stdout() {
        return new ArrayList<>(out);
    }

    /** The "call ..." lines so far, without their prefix. */
    public synchronized List<String> calls() {
        final List<String> calls = new ArrayList<>();
        for (String line : out) {
            if (line.startsWith("call ")) calls.add(line.substring(5));
        }
        return calls;
    }

    public synchronized String stderr() {
        return err.toString();
    }

    /**
     * What -Xcheck:jni reported in the child: its lines about JNI misuse, from
     * both streams (the VM prints some of them on stdout).
     */
    public synchronized List<String> jniWarnings() {
        final List<String> all = new ArrayList<>(out);
        all.addAll(List.of(err.toString().split("\n")));
        return jniWarnings(all);
    }

    /** The lines of a JVM's output in which -Xcheck:jni reports JNI misuse. */
    public static List<String> jniWarnings(List<String> lines) {
        final List<String> found = new ArrayList<>();
        for (String line : lines) {
            if (line.contains("WARNING in native method") || line.matches(".*JNI local refs: \\d+, exceeds capacity.*")
                || line.contains("FATAL ERROR in native method")) {
                found.add(line);
            }
        }
        return found;
    }

    public long pid() {
        return process.pid();
    }

    /** The child's resident set size in kB (VmRSS), from /proc. */
    public long rssKb() throws IOException {
        for (String line : Files.readAllLines(Path.of("/proc", Long.toString(process.pid()), "status"))) {
            if (line.startsWith("VmRSS:")) return Long.parseLong(line.replaceAll("[^0-9]", ""));
        }
        throw new IOException("no VmRSS for process " + process.pid());
    }

    /** Ends the child's run and waits at most 15 s for it to exit; its exit code. */
    public int stop() throws InterruptedException {
        if (process.isAlive()) {
            try {
                final OutputStream in = process.getOutputStream();
                in.write("stop\n".getBytes(StandardCharsets.UTF_8));
                in.close();
            } catch (IOException gone) {
                // it has exited already
            }
        }
        if (!process.waitFor(15, TimeUnit.SECONDS)) {
            process.destroyForcibly().waitFor(5, TimeUnit.SECONDS);
            throw new IllegalStateException("the host process did not exit; stderr: " + stderr());
        }
        outReader.join(5000);
        errReader.join(5000);
        return process.exitValue();
    }

    @Override
    public void close() throws InterruptedException {
        stop();
    }
}
