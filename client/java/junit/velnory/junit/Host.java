package velnory.junit;

import java.io.IOException;
import java.net.ServerSocket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import velnory.NoConnectionException;
import velnory.Terminal;

/**
 * One host the tests' terminals connect to: a running one named by its
 * address, or a process of ours on a free port.
 */
final class Host {
    private static final Duration READY = Duration.ofSeconds(30);
    private static final Duration KILLED = Duration.ofSeconds(60);  // a killed host and what it started, gone

    final String address;  // null: this computer's own address, as the library takes it
    final int port;
    private final Process process;
    private final Path dir;     // the process's working directory, its output in it
    private final Duration grace;  // how long a stop waits before it kills

    private Host(String address, int port, Process process, Path dir, Duration grace) {
        this.address = address;
        this.port = port;
        this.process = process;
        this.dir = dir;
        this.grace = grace;
    }

    /** A running host at "ADDRESS:PORT". */
    static Host attached(String addressAndPort) {
        final int colon = addressAndPort.lastIndexOf(':');
        try {
            if (colon <= 0) throw new NumberFormatException();
            final int port = Integer.parseInt(addressAndPort.substring(colon + 1));
            if (port < 1 || port > 65535) throw new NumberFormatException();
            return new Host(addressAndPort.substring(0, colon), port, null, null, Duration.ZERO);
        } catch (NumberFormatException e) {
            throw new IllegalArgumentException("velnory.host: ADDRESS:PORT expected, not \"" + addressAndPort + "\"");
        }
    }

    /**
     * Starts {@code command} (its words, each "{port}" in them replaced by a
     * free port, or each "{portfile}" by a file where the program writes the
     * port it listens on; no shell sees them) and returns once the host
     * answers a request there. A stop waits {@code grace} for the process to
     * end before it kills it. A program that ended by then (another took its
     * port first) is started again on another port, twice at the most.
     */
    static Host started(List<String> command, Duration grace) throws IOException, InterruptedException {
        for (int attempt = 1;; ++attempt) {
            final Host h = startOnce(command, grace);
            if (h.process.isAlive() || attempt == 3) return h;
            h.stop();
        }
    }

    private static Host startOnce(List<String> command, Duration grace) throws IOException, InterruptedException {
        final Path dir = Files.createTempDirectory("velnory-host-");
        final Path output = dir.resolve("host.out"), portFile = dir.resolve("port");
        final boolean told = command.stream().anyMatch(w -> w.contains("{portfile}"));
        final int chosen = told ? 0 : freePort();
        final List<String> words = new ArrayList<>();
        for (String w : command) {
            words.add(w.replace("{port}", Integer.toString(chosen)).replace("{portfile}", portFile.toString()));
        }
        final Process p;
        try {
            p = new ProcessBuilder(words).directory(dir.toFile()).redirectErrorStream(true)
                .redirectOutput(output.toFile()).start();
        } catch (IOException e) {
            delete(dir);
            throw new IOException("cannot start the host " + words + ": " + e.getMessage(), e);
        }
        final long end = System.nanoTime() + READY.toNanos();
        int port = chosen;
        while (told && port == 0) {
            port = readPort(portFile);
            if (port == 0 && (!p.isAlive() || System.nanoTime() > end)) break;
            if (port == 0) Thread.sleep(10);
        }
        final Host host = new Host(null, port, p, dir, grace);
        host.awaitReady(words, output, end);
        return host;
    }

    private static int readPort(Path file) throws IOException {
        try {
            final String s = Files.readString(file).trim();
            return s.isEmpty() ? 0 : Integer.parseInt(s);
        } catch (java.nio.file.NoSuchFileException | NumberFormatException e) {
            return 0;  // not yet written whole
        }
    }

    // A connect and one request, again until the host answers or has ended.
    private void awaitReady(List<String> words, Path output, long end) throws IOException, InterruptedException {
        if (port != 0) {
            try (Terminal t = Terminal.open(address, port).withTimeouts(Duration.ofMillis(500), Duration.ofSeconds(10))) {
                while (true) {
                    try {
                        t.canInput();
                        return;
                    } catch (NoConnectionException e) {
                        if (!process.isAlive() || System.nanoTime() > end) break;
                        Thread.sleep(10);
                    }
                }
            }
        }
        final String why = process.isAlive() ? "it does not answer on port " + port + " after " + READY.toSeconds() + " s"
                                             : "it ended with status " + process.exitValue();
        final String printed = Files.exists(output) ? Files.readString(output, StandardCharsets.UTF_8) : "";
        stop();
        throw new IOException("the host " + words + " did not start: " + why + "; it printed:\n" + printed);
    }

    /** Ends the process (and what it started), if ours; waits at most the grace and then kills. */
    void stop() {
        if (process == null) return;
        final List<ProcessHandle> children = process.descendants().toList();
        process.destroy();
        children.forEach(ProcessHandle::destroy);
        try {
            if (!process.waitFor(grace.toMillis(), TimeUnit.MILLISECONDS)) process.destroyForcibly();
            // A killed process holds its port until the system has taken it
            // down, which a busy machine (or a sanitizer's large memory) can
            // make slow: waited for, so that a stopped host listens no more.
            final long end = System.nanoTime() + KILLED.toNanos();
            process.waitFor(KILLED.toMillis(), TimeUnit.MILLISECONDS);
            for (ProcessHandle c : children) {
                c.destroyForcibly();
                final long left = Math.max(0, end - System.nanoTime());
                try {
                    c.onExit().get(left, TimeUnit.NANOSECONDS);
                } catch (java.util.concurrent.ExecutionException | java.util.concurrent.TimeoutException e) {
                    // still there after the bound: nothing more to do about it
                }
            }
        } catch (InterruptedException e) {
            process.destroyForcibly();
            children.forEach(ProcessHandle::destroyForcibly);
            Thread.currentThread().interrupt();
        }
        delete(dir);
    }

    @Override
    public String toString() {
        return (address == null ? "" : address) + ":" + port;
    }

    private static int freePort() throws IOException {
        try (ServerSocket s = new ServerSocket(0)) {
            return s.getLocalPort();
        }
    }

    private static void delete(Path dir) {
        try (Stream<Path> all = Files.walk(dir)) {
            for (Path p : (Iterable<Path>) all.sorted(Comparator.reverseOrder())::iterator) Files.deleteIfExists(p);
        } catch (IOException e) {
            // a temporary folder left behind is no failure of the tests
        }
    }
}
