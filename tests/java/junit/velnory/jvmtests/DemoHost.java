package velnory.jvmtests;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import velnory.testhost.HostProcess;
import velnory.testhost.LocalNet;

/**
 * The demo host (velnory-demo-host.jar, named by the system property
 * velnory.demohost) in a JVM of its own with -Xcheck:jni, on a free port,
 * its output in a directory of its own.
 */
final class DemoHost implements AutoCloseable {
    final int port;
    private final Process process;
    private final Path output;

    /** Starts a host whose application answers {@code delayMs} after a key; waits at most 20 s until it listens. */
    DemoHost(String name, long delayMs, String... options) throws IOException, InterruptedException {
        final Path dir = Files.createDirectories(Path.of(name));
        final Path portFile = dir.resolve("port");
        Files.deleteIfExists(portFile);
        output = dir.resolve("host.out");
        final List<String> cmd = new ArrayList<>(List.of(
            Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-Xcheck:jni", "-XX:-UsePerfData",
            "-Djava.library.path=" + System.getProperty("velnory.lib"),
            "-cp", System.getProperty("velnory.demohost"), "velnory.demo.Main",
            "--port", "0", "--port-file", portFile.toAbsolutePath().toString(), "--delay", Long.toString(delayMs)));
        cmd.addAll(List.of(options));
        process = new ProcessBuilder(cmd).directory(dir.toFile()).redirectErrorStream(true)
            .redirectOutput(output.toFile()).start();
        final long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(20);
        while (!Files.exists(portFile)) {
            if (!process.isAlive() || System.nanoTime() > end) {
                process.destroyForcibly().waitFor(5, TimeUnit.SECONDS);
                throw new IOException("the demo host did not start: " + cmd + "\n" + output());
            }
            Thread.sleep(20);
        }
        port = Integer.parseInt(Files.readString(portFile).trim());
        if (!LocalNet.awaitListening(port, 10_000)) {
            close();
            throw new IOException("the demo host does not listen on " + port + "\n" + output());
        }
    }

    /** The host process's id. */
    long pid() {
        return process.pid();
    }

    /** Ends the process at once, as a crash would. */
    void kill() throws InterruptedException {
        process.destroyForcibly().waitFor(10, TimeUnit.SECONDS);
    }

    /** Everything the host printed so far. */
    String output() throws IOException {
        return Files.exists(output) ? Files.readString(output, StandardCharsets.UTF_8) : "";
    }

    /** What -Xcheck:jni reported in the host. */
    List<String> jniWarnings() throws IOException {
        return HostProcess.jniWarnings(List.of(output().split("\n")));
    }

    /** Stops the host as SIGTERM does, within 15 s (else kills it). */
    @Override
    public void close() throws InterruptedException {
        process.destroy();
        if (!process.waitFor(15, TimeUnit.SECONDS)) kill();
    }
}
