package velnory.demo;

import java.io.PrintStream;

/**
 * Shows the terminal's screen in this process's own terminal, redrawn with
 * ANSI escape codes whenever it changes: input positions underlined, the
 * cursor in reverse video, a status line below. Runs on a daemon thread of
 * its own and draws at most about 25 times a second.
 */
final class LiveView implements Runnable {
    private static final String ESC = "\u001b[";
    private final Terminal terminal;
    private final PrintStream out;
    private final String status;

    LiveView(Terminal terminal, PrintStream out, String status) {
        this.terminal = terminal;
        this.out = out;
        this.status = status;
    }

    Thread start() {
        Thread t = new Thread(this, "demo-live-view");
        t.setDaemon(true);
        t.start();
        return t;
    }

    @Override
    public void run() {
        try {
            Terminal.Snapshot s = terminal.snapshot();
            for (;;) {
                draw(s);
                Thread.sleep(40);
                Terminal.Snapshot next;
                do next = terminal.awaitChange(s.version, 1000); while (next == null);
                s = next;
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private void draw(Terminal.Snapshot s) {
        StringBuilder b = new StringBuilder(4096);
        b.append(ESC).append("H").append(ESC).append("2J");
        String border = "+" + "-".repeat(Screen.COLS) + "+\n";
        b.append(border);
        for (int r = 0; r < Screen.ROWS; r++) {
            b.append('|');
            for (int c = 0; c < Screen.COLS; c++) {
                boolean cursor = r + 1 == s.cursorRow && c + 1 == s.cursorCol;
                boolean input = s.input[r][c];
                if (cursor) b.append(ESC).append("7m");
                else if (input) b.append(ESC).append("4m");
                b.append(s.rows[r].charAt(c));
                if (cursor || input) b.append(ESC).append("0m");
            }
            b.append("|\n");
        }
        b.append(border);
        b.append(String.format(" cursor %02d,%02d   %-18s %s%n", s.cursorRow, s.cursorCol,
            s.locked ? "keyboard locked" : "ready for input", status));
        out.print(b);
        out.flush();
    }
}
