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
import java.nio.file.StandardCopyOption;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;
import java.util.concurrent.TimeUnit;

/**
 * {@link HostMain} in a JVM of its own (with -Xcheck:jni), for tests that
 * need the server in another process. The child finds velnorys and the test
 * host where this JVM does: the system properties velnory.lib and
 * velnory.classpath (set by the build's test commands), else
 * java.library.path and java.class.path. A child run as another user runs
 * from copies of them instead (see {@link Options#asOtherUser}).
 */
public final class HostProcess implements AutoCloseable {
    private final Process process;
    private final List<String> out = new ArrayList<>();
    private final StringBuilder err = new StringBuilder();
    private final Thread outReader;
    private final Thread errReader;
    private final Path copies;  // the class path and libraries copied for another user, or null
    /** The port the child's processor listens on. */
    public final int port;

    /** What to start: answers, JVM arguments, a working directory, a command prefix. */
    public static final class Options {
        final List<String> answers = new ArrayList<>();
        final List<String> jvmArgs = new ArrayList<>();
        final List<String> prefix = new ArrayList<>();
        File directory;
        boolean quiet;
        boolean copied;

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

        /**
         * Runs the child as another user through {@code command} (for example
         * setpriv and its options), from copies of the class path and the
         * libraries in a scratch folder that every user can read: that user may
         * not be able to enter the folders where the build lies.
         */
        public Options asOtherUser(String... command) {
            prefix.addAll(List.of(command));
            copied = true;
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
        String libraries = property("velnory.lib", "java.library.path");
        String classPath = property("velnory.classpath", "java.class.path");
        copies = o.copied ? readableFolder("velnory-host") : null;
        if (copies != null) {
            libraries = copyLibraries(libraries, copies.resolve("lib"));
            classPath = copyClassPath(classPath, copies.resolve("classes"));
        }
        cmd.add("-Djava.library.path=" + libraries);
        cmd.addAll(o.jvmArgs);
        cmd.add("-cp");
        cmd.add(classPath);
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
            if (copies != null) removeFolder(copies);
            throw new IOException("the host process did not start listening: " + cmd + "\nstdout: "
                                  + stdout() + "\nstderr: " + stderr());
        }
        port = Integer.parseInt(first.split(" ")[1]);
    }

    private static String property(String own, String fallback) {
        return System.getProperty(own, System.getProperty(fallback));
    }

    /** A new scratch folder that every user can read and enter. */
    public static Path readableFolder(String prefix) throws IOException {
        final Path dir = Files.createTempDirectory(prefix);
        Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwxr-xr-x"));
        return dir;
    }

    /** Removes a folder and what it holds; what cannot be removed stays. */
    public static void removeFolder(Path dir) {
        try (Stream<Path> all = Files.walk(dir)) {
            all.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        } catch (IOException ignored) {
            // a scratch folder left behind in the temporary folder
        }
    }

    /** Copies a tree; what it copies keeps its permissions, and folders become readable. */
    private static void copyTree(Path from, Path to) throws IOException {
        try (Stream<Path> all = Files.walk(from)) {
            for (Path p : (Iterable<Path>) all::iterator) {
                final Path target = to.resolve(from.relativize(p).toString());
                if (Files.isDirectory(p)) {
                    Files.createDirectories(target);
                    Files.setPosixFilePermissions(target, PosixFilePermissions.fromString("rwxr-xr-x"));
                } else {
                    Files.copy(p, target, StandardCopyOption.COPY_ATTRIBUTES);
                }
            }
        }
    }

    /** Copies each entry of a class path (jars, class folders) into {@code into}; the new class path. */
    private static String copyClassPath(String classPath, Path into) throws IOException {
        Files.createDirectories(into);
        final List<String> copied = new ArrayList<>();
        int n = 0;
        for (String entry : classPath.split(File.pathSeparator)) {
            if (entry.isEmpty() || !Files.exists(Path.of(entry))) continue;
            final Path target = into.resolve(n++ + "-" + Path.of(entry).getFileName());
            copyTree(Path.of(entry), target);
            copied.add(target.toString());
        }
        return String.join(File.pathSeparator, copied);
    }

    /** Copies the shared libraries of each folder of a library path into {@code into}; the new path. */
    private static String copyLibraries(String libraryPath, Path into) throws IOException {
        Files.createDirectories(into);
        for (String entry : libraryPath.split(File.pathSeparator)) {
            if (entry.isEmpty() || !Files.isDirectory(Path.of(entry))) continue;
            try (Stream<Path> files = Files.list(Path.of(entry))) {
                for (Path p : (Iterable<Path>) files::iterator) {
                    final String name = p.getFileName().toString();
                    if (Files.isRegularFile(p) && (name.endsWith(".so") || name.endsWith(".dll")))
                        Files.copy(p, into.resolve(name), StandardCopyOption.COPY_ATTRIBUTES,
                                   StandardCopyOption.REPLACE_EXISTING);
                }
            }
        }
        return into.toString();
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
        if (copies != null) removeFolder(copies);
        return process.exitValue();
    }

    @Override
    public void close() throws InterruptedException {
        stop();
    }
}
