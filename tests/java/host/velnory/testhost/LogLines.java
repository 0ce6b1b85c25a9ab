package velnory.testhost;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The lines of a log file in the current directory ("velnorys.log" or
 * "velnoryc.log"). Lines end in CR LF; the reader insists on it.
 */
public final class LogLines {
    private final Path file;

    public LogLines(String name) {
        file = Path.of(name);
    }

    public static LogLines server() {
        return new LogLines("velnorys.log");
    }

    public boolean exists() {
        return Files.exists(file);
    }

    /** The whole file; empty when there is none. */
    public String text() throws IOException {
        return exists() ? new String(Files.readAllBytes(file), StandardCharsets.US_ASCII) : "";
    }

    /** The lines without their CR LF; an IllegalStateException for a line end that is not CR LF. */
    public List<String> lines() throws IOException {
        final String text = text();
        final List<String> lines = new ArrayList<>();
        int start = 0;
        for (int lf; (lf = text.indexOf('\n', start)) >= 0; start = lf + 1) {
            if (lf == 0 || text.charAt(lf - 1) != '\r') {
                throw new IllegalStateException("a line end without CR at byte " + lf + " of " + file);
            }
            final String line = text.substring(start, lf - 1);
            if (line.indexOf('\r') >= 0) throw new IllegalStateException("a stray CR in: " + line);
            lines.add(line);
        }
        if (start != text.length()) throw new IllegalStateException("an unfinished last line in " + file);
        return lines;
    }

    public int count() throws IOException {
        return lines().size();
    }

    /** The messages (the text after the 26-character prefix) of the lines from index {@code from} on. */
    public List<String> messagesFrom(int from) throws IOException {
        final List<String> all = lines();
        final List<String> out = new ArrayList<>();
        for (String line : all.subList(Math.min(from, all.size()), all.size())) {
            out.add(line.length() > 26 ? line.substring(26) : line);
        }
        return out;
    }

    /**
     * Waits at most {@code timeoutMs} until the file has more than {@code from}
     * lines and its last message is {@code message}; the messages from {@code from} on.
     */
    public List<String> awaitLast(int from, String message, long timeoutMs)
        throws IOException, InterruptedException {
        final long end = System.nanoTime() + timeoutMs * 1_000_000L;
        for (;;) {
            final List<String> m = messagesFrom(from);
            if ((!m.isEmpty() && m.get(m.size() - 1).equals(message)) || System.nanoTime() > end) return m;
            Thread.sleep(5);
        }
    }
}
