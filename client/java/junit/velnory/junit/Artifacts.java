package velnory.junit;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.UncheckedIOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.HexFormat;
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

    /**
     * The folder name of the test {@code id}, by the pytest plugin's rule:
     * every character but letters, digits, '.', '-' and '_' made '_' and
     * then, since two ids can clean to one name ("ada lind", "ada/lind"),
     * a short SHA-1 of the whole id; a long one cut, with a longer hash.
     */
    static String folderName(String id) {
        final StringBuilder name = new StringBuilder();
        id.codePoints().forEach(c -> name.append(c < 128 && (Character.isLetterOrDigit(c) || ".-_".indexOf(c) >= 0)
                                                 ? (char) c : '_'));
        final String digest = sha1(id);
        if (name.length() > 150) return name.substring(0, 130) + "-" + digest.substring(0, 12);
        final boolean changed = !name.toString().equals(id) || name.toString().matches("\\.*");
        return changed ? name + "-" + digest.substring(0, 8) : name.toString();
    }

    // The hex SHA-1 of the UTF-8 of each code point, a lone surrogate too
    // (as Python's "surrogatepass" encodes it), so both front ends agree.
    private static String sha1(String id) {
        final ByteArrayOutputStream utf8 = new ByteArrayOutputStream();
        id.codePoints().forEach(c -> {
            if (c < 0x80) {
                utf8.write(c);
            } else if (c < 0x800) {
                utf8.write(0xc0 | c >> 6);
                utf8.write(0x80 | c & 0x3f);
            } else if (c < 0x10000) {
                utf8.write(0xe0 | c >> 12);
                utf8.write(0x80 | c >> 6 & 0x3f);
                utf8.write(0x80 | c & 0x3f);
            } else {
                utf8.write(0xf0 | c >> 18);
                utf8.write(0x80 | c >> 12 & 0x3f);
                utf8.write(0x80 | c >> 6 & 0x3f);
                utf8.write(0x80 | c & 0x3f);
            }
        });
        try {
            return HexFormat.of().formatHex(MessageDigest.getInstance("SHA-1").digest(utf8.toByteArray()));
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException(e);  // every Java platform has SHA-1
        }
    }

    private static boolean empty(Path dir) throws IOException {
        try (Stream<Path> in = Files.list(dir)) {
            return in.findAny().isEmpty();
        }
    }
}
