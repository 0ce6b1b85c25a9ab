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
import velnory.BrokenConnectionException;
import velnory.NoConnectionException;
import velnory.Terminal;

/**
 * One host the tests' terminals connect to: a running one named by its
 * address, or a process of ours on a free port.
 */
final class Host {
    private static final Duration READY = Duration.ofSeconds(30);
    private static final Duration KILLED = Duration.ofSeconds(60);  // a killed host and what it started, gone

    // Where the system has them (Linux), a host runs in a session of its own
    // (setsid), so that what it starts can be found and stopped with it even
    // when it ended first, and a keeper in another session stops that group
    // when this JVM ends, however it ends: its pipe from us closes then. It
    // waits (10 s at most) for the group to end before it kills it, and then
    // ends itself. "kill -s": dash's kill takes "--" after -s only, and a
    // negative pid needs "--".
    private static final String SETSID = Stream.of("/usr/bin/setsid", "/bin/setsid")
        .filter(f -> Files.isExecutable(Path.of(f)) && Files.isDirectory(Path.of("/proc"))).findFirst().orElse(null);
    private static final String KEEPER = "read line; kill -s TERM -- -\"$1\" 2>/dev/null || exit 0; n=0;"
        + " while [ $n -lt 100 ] && kill -s 0 -- -\"$1\" 2>/dev/null; do sleep 0.1; n=$((n + 1)); done;"
        + " kill -s KILL -- -\"$1\" 2>/dev/null";

    final String address;  // null: this computer's own address, as the library takes it
    final int port;
    private final Process process;
    private Process keeper;  // null without SETSID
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
        final List<String> launched = new ArrayList<>();
        if (SETSID != null) launched.add(SETSID);
        launched.addAll(words);
        final Process p;
        try {
            p = new ProcessBuilder(launched).directory(dir.toFile()).redirectErrorStream(true)
                .redirectOutput(output.toFile()).start();
        } catch (IOException e) {
            delete(dir);
            throw new IOException("cannot start the host " + words + ": " + e.getMessage(), e);
        }
        Process keeper = null;
        if (SETSID != null) {
            try {
                keeper = new ProcessBuilder(SETSID, "sh", "-c", KEEPER, "velnory-keeper", Long.toString(p.pid()))
                    .redirectOutput(ProcessBuilder.Redirect.DISCARD).redirectError(ProcessBuilder.Redirect.DISCARD)
                    .start();
            } catch (IOException e) {
                p.destroyForcibly();
                delete(dir);
                throw new IOException("cannot start the keeper of the host " + words + ": " + e.getMessage(), e);
            }
        }
        final long end = System.nanoTime() + READY.toNanos();
        int port = chosen;
        while (told && port == 0) {
            port = readPort(portFile);
            if (port == 0 && (!p.isAlive() || System.nanoTime() > end)) break;
            if (port == 0) Thread.sleep(10);
        }
        final Host host = new Host(null, port, p, dir, grace);
        host.keeper = keeper;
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
    // However that fails (a host that accepts and closes breaks the request,
    // an interrupt), the host is stopped: a host that does not serve is never left.
    private void awaitReady(List<String> words, Path output, long end) throws IOException, InterruptedException {
        boolean ready = false, answered = false, alive = false;
        try {
            ready = port != 0 && answers(end);
            alive = process.isAlive();
            answered = true;
        } finally {
            if (!ready) {
                stopProcess();
                if (!answered) delete(dir);
            }
        }
        if (ready) return;
        final String why = alive ? "it does not answer on port " + port + " after " + READY.toSeconds() + " s"
                                 : "it ended with status " + process.exitValue();
        // Read once it has ended: what a program writes to a file waits in
        // its buffers until then.
        final String printed = Files.exists(output) ? Files.readString(output, StandardCharsets.UTF_8) : "";
        delete(dir);
        throw new IOException("the host " + words + " did not start: " + why + "; it printed:\n" + printed);
    }

    private boolean answers(long end) throws InterruptedException {
        try (Terminal t = Terminal.open(address, port).withTimeouts(Duration.ofMillis(500), Duration.ofSeconds(10))) {
            while (true) {
                try {
                    t.canInput();
                    return true;
                } catch (NoConnectionException | BrokenConnectionException e) {
                    if (!process.isAlive() || System.nanoTime() > end) return false;
                    Thread.sleep(10);
                }
            }
        }
    }

    /** Ends the process (and what it started), if ours; waits at most the grace and then kills. */
    void stop() {
        if (process == null) return;
        stopProcess();
        delete(dir);
    }

    private void stopProcess() {
        // Its group too: a launcher that ended early left its children there.
        final List<ProcessHandle> children = new ArrayList<>(process.descendants().toList());
        if (SETSID != null) {
            for (ProcessHandle h : group(process.pid())) {
                if (h.pid() != process.pid() && children.stream().noneMatch(c -> c.pid() == h.pid())) children.add(h);
            }
        }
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
        if (keeper != null) keeper.destroyForcibly();  // its work is done, and it must signal nothing later
    }

    // The processes of the process group `id`, as /proc tells them.
    private static List<ProcessHandle> group(long id) {
        final List<ProcessHandle> members = new ArrayList<>();
        try (Stream<Path> all = Files.list(Path.of("/proc"))) {
            for (Path p : (Iterable<Path>) all::iterator) {
                final String name = p.getFileName().toString();
                if (!name.chars().allMatch(Character::isDigit)) continue;
                try {
                    final String stat = Files.readString(p.resolve("stat"));
                    // After the command's ")": state, parent, group.
                    final String[] f = stat.substring(stat.lastIndexOf(')') + 2).split(" ");
                    if (Long.parseLong(f[2]) == id) ProcessHandle.of(Long.parseLong(name)).ifPresent(members::add);
                } catch (IOException | RuntimeException e) {
                    // ended meanwhile
                }
            }
        } catch (IOException e) {
            // no process table to read: the descendants are all there is
        }
        return members;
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
