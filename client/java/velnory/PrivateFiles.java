package velnory;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Set;

/**
 * Files written for the user: snapshots, golden screens, report data, a host's port file. What
 * they hold was shown on a host, so they are the user's alone: made 0600, and a name another
 * user planted in a shared folder (a symbolic link, a FIFO, a file of theirs, a second link to a
 * file) is refused, never written through. The same rules as the library's own files.
 */
public final class PrivateFiles {
    private PrivateFiles() {}

    /**
     * Writes {@code text} as UTF-8 to {@code file}, from the start, what was there cut off.
     *
     * @throws IOException naming the file and the reason when it is refused or a write fails
     */
    public static void write(Path file, CharSequence text) throws IOException {
        write(file, text.toString().getBytes(StandardCharsets.UTF_8));
    }

    /**
     * Writes {@code bytes} to {@code file}, whole or not at all: into a new file of its own
     * beside it, then renamed over the name. A file of the user's that was there keeps its mode;
     * a new one is 0600 where the file system has POSIX modes.
     *
     * <p>The JDK cannot look at an open file's own attributes, so nothing is written into a file
     * this did not make: a name swapped after the check is replaced by the rename (which follows
     * no link), never written through.
     *
     * @throws IOException naming the file and the reason when it is refused or a write fails
     */
    public static void write(Path file, byte[] bytes) throws IOException {
        final boolean posix = file.getFileSystem().supportedFileAttributeViews().contains("posix");
        final PosixFileAttributes there = posix ? check(file) : null;
        final Path dir = file.toAbsolutePath().getParent();
        final FileAttribute<?>[] attrs = posix
            ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------"))}
            : new FileAttribute<?>[0];
        final Path part = Files.createTempFile(dir, "." + file.getFileName() + ".", ".part", attrs);
        try {
            if (there != null) Files.setPosixFilePermissions(part, there.permissions());
            try (SeekableByteChannel out = Files.newByteChannel(part, Set.of(StandardOpenOption.WRITE,
                    LinkOption.NOFOLLOW_LINKS))) {
                final ByteBuffer b = ByteBuffer.wrap(bytes);
                while (b.hasRemaining()) out.write(b);
            }
            Files.move(part, file, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
        } catch (IOException | RuntimeException e) {
            Files.deleteIfExists(part);
            throw e;
        }
    }

    // The attributes of the user's own file at the name, null when there is none; refused: a
    // link, anything but a regular file, a file of another user, a file with other links to it.
    private static PosixFileAttributes check(Path file) throws IOException {
        final PosixFileAttributes a;
        try {
            a = Files.readAttributes(file, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException e) {
            return null;
        }
        if (a.isSymbolicLink()) throw refused(file, "a symbolic link");
        if (!a.isRegularFile()) throw refused(file, "not a regular file");
        final String me = System.getProperty("user.name");
        Object uid = null;
        try {
            uid = Files.getAttribute(file, "unix:uid", LinkOption.NOFOLLOW_LINKS);
            final Object nlink = Files.getAttribute(file, "unix:nlink", LinkOption.NOFOLLOW_LINKS);
            if (nlink instanceof Integer n && n != 1) throw refused(file, "a file with other links to it");
        } catch (UnsupportedOperationException | IllegalArgumentException e) {
            // No "unix" view: the owner's name is what there is to compare.
        }
        final boolean mine = uid instanceof Integer u ? u == uid() : a.owner().getName().equals(me);
        if (!mine) throw refused(file, "a file of another user");
        return a;
    }

    // The user's number, as the owner of a folder this process made would be: the JDK has no getuid.
    private static int uid() throws IOException {
        final Path probe = Path.of("/proc/self");
        if (Files.exists(probe)) {
            return (Integer) Files.getAttribute(probe, "unix:uid");
        }
        final Path tmp = Files.createTempFile("velnory-uid", null);
        try {
            return (Integer) Files.getAttribute(tmp, "unix:uid");
        } finally {
            Files.deleteIfExists(tmp);
        }
    }

    private static IOException refused(Path file, String why) {
        return new FileSystemException(file.toString(), null, why);
    }
}
