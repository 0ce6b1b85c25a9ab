package velnory.junit;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.stream.Stream;
import velnory.PrivateFiles;

/** The artifacts folder: one folder per test, named from its id. */
final class Artifacts {
    // Marks a folder the extension made, and so may empty.
    private static final String MARK = ".velnory-artifacts";

    private Artifacts() {}

    /**
     * Empties {@code dir} of an earlier run's files when it is the
     * extension's own (or empty), and marks it. A folder of other files is
     * never emptied: the run writes into it beside them, and says so.
     */
    static void prepare(Path dir) {
        try {
            if (Files.isDirectory(dir) && !Files.exists(dir.resolve(MARK)) && !empty(dir)) {
                System.out.println("velnory: " + dir + " holds files the extension did not write; they stay");
                return;
            }
            if (Files.isDirectory(dir)) {
                try (Stream<Path> all = Files.walk(dir)) {
                    for (Path p : (Iterable<Path>) all.sorted(Comparator.reverseOrder())::iterator) {
                        if (!p.equals(dir)) Files.delete(p);
                    }
                }
            }
            Files.createDirectories(dir);
            PrivateFiles.write(dir.resolve(MARK), "velnory artifacts: emptied at the start of each test run\n");
        } catch (IOException e) {
            throw new UncheckedIOException("velnory: cannot prepare the artifacts folder " + dir, e);
        }
    }

    /** The folder name of the test {@code id}: every character but letters, digits, '.', '-' and '_' made '_'. */
    static String folderName(String id) {
        final String name = id.replaceAll("[^A-Za-z0-9._-]", "_");
        return name.matches("\\.*") ? name.replace('.', '_') : name;
    }

    private static boolean empty(Path dir) throws IOException {
        try (Stream<Path> in = Files.list(dir)) {
            return in.findAny().isEmpty();
        }
    }
}
