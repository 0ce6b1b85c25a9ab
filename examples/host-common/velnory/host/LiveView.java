package velnory.host;

import java.io.PrintStream;

/**
 * Shows a host's screen in this process's own terminal (--show), redrawn
 * with ANSI escape codes whenever it changes: marked cells underlined, the
 * cursor in reverse video, a status line below. Runs on a daemon thread of
 * its own and draws at most about 25 times a second.
 */
public final class LiveView implements Runnable {
    /** What the view draws: a host's screen as it is at one moment. */
    public static final class Frame {
        final String[] rows;
        final int cols;
        final int cursorRow, cursorCol;
        final boolean[][] marked;  // [row-1][col-1], or null for none
        final String state;

        /** {@code rows} of {@code cols} cells, the cursor, cells to underline (may be null), the host's state in words. */
        public Frame(String[] rows, int cols, int cursorRow, int cursorCol, boolean[][] marked, String state) {
            this.rows = rows;
            this.cols = cols;
            this.cursorRow = cursorRow;
            this.cursorCol = cursorCol;
            this.marked = marked;
            this.state = state;
        }
    }

    /** A host's screen, as the view follows it. */
    public interface Screen {
        /** Waits until the screen is other than version {@code seen}, at most {@code timeoutMs}; the version then. */
        long awaitChange(long seen, int timeoutMs) throws InterruptedException;

        /** The screen now. */
        Frame frame();
    }

    private static final String ESC = "\u001b[";
    private final Screen screen;
    private final PrintStream out;
    private final String status;

    public LiveView(Screen screen, PrintStream out, String status) {
        this.screen = screen;
        this.out = out;
        this.status = status;
    }

    public Thread start() {
        Thread t = new Thread(this, "live-view");
        t.setDaemon(true);
        t.start();
        return t;
    }

    @Override
    public void run() {
        try {
            long version = screen.awaitChange(-1, 0);
            for (;;) {
                out.print(draw(screen.frame(), status));
                out.flush();
                Thread.sleep(40);
                long seen = version;
                do version = screen.awaitChange(seen, 1000); while (version == seen);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** The frame as the escape codes and text that draw it from the top of the terminal. */
    static String draw(Frame f, String status) {
        StringBuilder b = new StringBuilder(4096);
        b.append(ESC).append("H").append(ESC).append("2J");
        String border = "+" + "-".repeat(f.cols) + "+\n";
        b.append(border);
        for (int r = 0; r < f.rows.length; r++) {
            String row = f.rows[r];
            b.append('|');
            // By code point, so that a character beyond U+FFFF stays whole;
            // a row's code points stand for its cells, as the host gives them.
            int col = 0;
            for (int i = 0; i < row.length(); col++) {
                int c = row.codePointAt(i);
                i += Character.charCount(c);
                boolean cursor = r + 1 == f.cursorRow && col + 1 == f.cursorCol;
                boolean marked = f.marked != null && col < f.marked[r].length && f.marked[r][col];
                if (cursor) b.append(ESC).append("7m");
                else if (marked) b.append(ESC).append("4m");
                b.appendCodePoint(c);
                if (cursor || marked) b.append(ESC).append("0m");
            }
            b.append("|\n");
        }
        b.append(border);
        b.append(String.format(" cursor %02d,%02d   %-18s %s%n", f.cursorRow, f.cursorCol, f.state, status));
        return b.toString();
    }
}
