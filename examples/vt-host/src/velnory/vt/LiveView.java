package velnory.vt;

import java.io.PrintStream;

/**
 * Shows the program's screen in this process's own terminal, redrawn
 * whenever it changes, the cursor in reverse video and a status line
 * below. Runs on a daemon thread and draws at most about 25 times a second.
 */
final class LiveView implements Runnable {
    private static final String ESC = "\u001b[";
    private final VtTerminal terminal;
    private final PrintStream out;
    private final String status;

    LiveView(VtTerminal terminal, PrintStream out, String status) {
        this.terminal = terminal;
        this.out = out;
        this.status = status;
    }

    Thread start() {
        Thread t = new Thread(this, "vt-live-view");
        t.setDaemon(true);
        t.start();
        return t;
    }

    @Override
    public void run() {
        try {
            long version = terminal.awaitChange(-1, 0);
            for (;;) {
                draw();
                Thread.sleep(40);
                long seen = version;
                do version = terminal.awaitChange(seen, 1000); while (version == seen);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private void draw() {
        int[] at = terminal.getCursor();
        String[] rows = terminal.getText(1, 1, terminal.rows(), terminal.cols()).split("\n", -1);
        StringBuilder b = new StringBuilder(4096);
        b.append(ESC).append("H").append(ESC).append("2J");
        String border = "+" + "-".repeat(terminal.cols()) + "+\n";
        b.append(border);
        for (int r = 0; r < rows.length; r++) {
            String row = rows[r];
            b.append('|');
            if (r + 1 == at[0] && at[1] - 1 < row.length()) {
                int c = at[1] - 1;
                b.append(row, 0, c).append(ESC).append("7m").append(row.charAt(c)).append(ESC).append("0m")
                    .append(row, c + 1, row.length());
            } else {
                b.append(row);
            }
            b.append("|\n");
        }
        b.append(border);
        b.append(String.format(" cursor %02d,%02d   %-18s %s%n", at[0], at[1],
            terminal.running() ? (terminal.canInput() ? "ready for input" : "busy") : "ended", status));
        out.print(b);
        out.flush();
    }
}
