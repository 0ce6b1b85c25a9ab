package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.Timeout;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.io.TempDir;
import velnory.Expect;
import velnory.PrivateFiles;
import velnory.Terminal;
import velnory.junit.VelnoryExtension;

/**
 * Files written for the user (PrivateFiles, and velnory.Expect's golden
 * screens through it) against names another user planted: refused, and what
 * they lead to untouched; what is made is the user's alone.
 */
@ExtendWith(VelnoryExtension.class)
class PrivateFilesTest {
    interface Writer { void write(Path file) throws Exception; }
    interface Plant { void at(Path name, Path victim) throws Exception; }

    @TempDir
    Path dir;

    @AfterEach
    void noScreensProperties() {
        System.clearProperty("velnory.screens");
        System.clearProperty("velnory.updateScreens");
    }

    private static Map<String, Writer> writers(Terminal t) {
        final Map<String, Writer> w = new LinkedHashMap<>();
        w.put("PrivateFiles.write", file -> PrivateFiles.write(file, "typed text\n"));
        w.put("a golden screen", file -> {
            System.setProperty("velnory.screens", file.getParent().toString());
            System.setProperty("velnory.updateScreens", "true");
            try {
                Expect.that(t).matchesScreen(file.getFileName().toString().replaceFirst("\\.txt$", ""));
            } catch (UncheckedIOException e) {
                throw e.getCause();
            }
        });
        return w;
    }

    @Test
    @Timeout(value = 60, unit = TimeUnit.SECONDS)  // a FIFO at the name is refused, never waited on
    void aPlantedNameIsRefusedAndWhatItLeadsToIsUntouched(Terminal t) throws Exception {
        final Map<String, Plant> plants = new LinkedHashMap<>();
        plants.put("a symbolic link", (name, victim) -> Files.createSymbolicLink(name, victim));
        plants.put("a dangling symbolic link", (name, victim) -> {
            Files.delete(victim);
            Files.createSymbolicLink(name, victim);
        });
        plants.put("a FIFO", (name, victim) -> {
            assertEquals(0, new ProcessBuilder("mkfifo", name.toString()).inheritIO().start().waitFor());
        });
        plants.put("a hard link", (name, victim) -> Files.createLink(name, victim));
        final Map<String, String> reasons = Map.of("a symbolic link", "a symbolic link",
            "a dangling symbolic link", "a symbolic link", "a FIFO", "not a regular file",
            "a hard link", "a file with other links to it");
        int n = 0;
        for (Map.Entry<String, Writer> w : writers(t).entrySet()) {
            for (Map.Entry<String, Plant> p : plants.entrySet()) {
                final String what = w.getKey() + " at " + p.getKey();
                final Path case_ = Files.createDirectory(dir.resolve("case" + n++));
                final Path victim = case_.resolve("victim"), planted = case_.resolve("planted.txt");
                Files.writeString(victim, "the victim's\n");
                p.getValue().at(planted, victim);
                final IOException e = assertThrows(IOException.class, () -> w.getValue().write(planted), what);
                assertTrue(e.getMessage().contains(planted.toString())
                           && e.getMessage().contains(reasons.get(p.getKey())), what + ": " + e.getMessage());
                if (Files.exists(victim, LinkOption.NOFOLLOW_LINKS)) {
                    assertEquals("the victim's\n", Files.readString(victim), what);
                }
            }
        }
    }

    @Test
    void aMadeFileIsTheUsersAloneAndReplacedWhole(Terminal t) throws Exception {
        for (Map.Entry<String, Writer> w : writers(t).entrySet()) {
            final Path file = Files.createDirectory(dir.resolve(w.getKey().replace(' ', '-'))).resolve("made.txt");
            w.getValue().write(file);
            assertEquals("rw-------", PosixFilePermissions.toString(Files.getPosixFilePermissions(file)), w.getKey());
            final long first = Files.size(file);
            Files.writeString(file, "x".repeat((int) first + 100));  // longer than what is written again
            w.getValue().write(file);
            assertEquals(first, Files.size(file), w.getKey() + ": what was there is cut off");
            assertFalse(Files.readString(file).contains("xxx"), w.getKey());
            // A file of the user's keeps the mode they gave it, and nothing is left beside it.
            Files.setPosixFilePermissions(file, PosixFilePermissions.fromString("rw-r-----"));
            w.getValue().write(file);
            assertEquals("rw-r-----", PosixFilePermissions.toString(Files.getPosixFilePermissions(file)), w.getKey());
            try (var left = Files.list(file.getParent())) {
                assertEquals(List.of(file), left.toList(), w.getKey());
            }
        }
    }
}
