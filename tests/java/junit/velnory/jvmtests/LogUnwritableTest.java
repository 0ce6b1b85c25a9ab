package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assumptions.assumeTrue;
import static velnory.testhost.WireClient.concat;
import static velnory.testhost.WireClient.ints;
import static velnory.testhost.WireClient.text;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import org.junit.jupiter.api.Test;
import velnory.testhost.HostProcess;
import velnory.testhost.WireClient;

/**
 * A host process whose working directory it cannot write to: no log, and
 * everything else works. The host runs as a process of its own, in a
 * directory without write permission; when this test runs as root (which
 * may write anywhere) the host process runs as the user nobody, from copies
 * of what it needs, in folders that nobody can reach wherever the build lies.
 */
class LogUnwritableTest {
    private static Path onPath(String program) {
        for (String dir : System.getenv().getOrDefault("PATH", "").split(":")) {
            if (dir.isEmpty()) continue;
            final Path p = Path.of(dir, program);
            if (Files.isExecutable(p)) return p;
        }
        return null;
    }

    @Test
    void anUnwritableWorkingDirectoryGivesNoLogAndEverythingWorks() throws Exception {
        final Path scratch = HostProcess.readableFolder("velnory-unwritable");
        final Path dir = Files.createDirectory(scratch.resolve("unwritable"));
        Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("r-xr-xr-x"));
        final HostProcess.Options options = HostProcess.options().directory(dir.toFile())
            .answer("getText=still served").answer("checkText=true");
        if (Files.isWritable(dir)) {  // privileged: drop to nobody for the host process
            final Path setpriv = onPath("setpriv");
            assumeTrue(setpriv != null, "needs setpriv (util-linux) to drop root");
            options.asOtherUser(setpriv.toString(), "--reuid=65534", "--regid=65534", "--clear-groups");
        }
        try {
            final HostProcess host = HostProcess.start(options);
            try (WireClient c = new WireClient(host.port)) {
                final byte[] screen = "still served".getBytes(StandardCharsets.UTF_16LE);
                assertArrayEquals(concat(ints(screen.length), screen), c.send(ints(0, 1, 1, 24, 80)).readText());
                assertArrayEquals(new byte[] {1}, c.exchange(concat(ints(7), text("abc")), 1));
            }
            assertEquals(0, host.stop());
            assertEquals(List.of(), host.jniWarnings());
            assertEquals(List.of("getText(1, 1, 24, 80)", "checkText(\"abc\")"), host.calls());
            assertFalse(Files.exists(dir.resolve("velnorys.log")));
        } finally {
            Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwxr-xr-x"));
            HostProcess.removeFolder(scratch);
        }
    }
}
