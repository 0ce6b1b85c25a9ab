package velnory.demo;

import java.awt.Color;
import java.awt.Dimension;
import java.awt.Font;
import java.awt.FontMetrics;
import java.awt.Graphics;
import java.awt.Graphics2D;
import java.awt.Point;
import java.awt.RenderingHints;
import java.awt.event.KeyAdapter;
import java.awt.event.KeyEvent;
import java.io.PrintStream;
import java.lang.reflect.InvocationTargetException;
import javax.swing.JComponent;
import javax.swing.JFrame;
import javax.swing.SwingUtilities;
import javax.swing.Timer;

/**
 * The demo's screen in a Swing window: a component that paints the grid
 * (input positions underlined, the cursor as a block, a status line below),
 * and the window's keys typed into the terminal. Everything here runs on the
 * event thread, which owns the terminal in window mode: the request
 * processor's calls come through {@link EventThreadOperations}, and the
 * application's answers through {@link #eventThreadScheduler()}.
 *
 * <p>Ctrl-B keeps the event thread busy for {@link #BUSY_MS}, to show the
 * host answering the server within its bound meanwhile.
 */
final class TerminalWindow extends JComponent {
    static final Color BACKGROUND = new Color(0x10, 0x18, 0x10);
    static final Color TEXT = new Color(0x33, 0xff, 0x33);
    static final Color INPUT = new Color(0x1f, 0x7f, 0x1f);
    static final Color STATUS = new Color(0x7f, 0xbf, 0x7f);
    static final long BUSY_MS = 5000;
    private static final int MARGIN = 8;

    private final Terminal terminal;
    private final String status;
    private final Font font = new Font(Font.MONOSPACED, Font.PLAIN, 16);
    private final int cellWidth, cellHeight, ascent;
    private long paintedVersion = -1;

    private TerminalWindow(Terminal terminal, String status) {
        this.terminal = terminal;
        this.status = status;
        FontMetrics m = getFontMetrics(font);
        cellWidth = m.charWidth('M');
        cellHeight = m.getHeight();
        ascent = m.getAscent();
        setPreferredSize(new Dimension(2 * MARGIN + Screen.COLS * cellWidth, 2 * MARGIN + (Screen.ROWS + 1) * cellHeight));
        setFocusable(true);
        setFocusTraversalKeysEnabled(false);  // Tab is a key of the terminal
        addKeyListener(new Keys());
        // Whatever changed the screen (a client, a key, the application), at most 25 redraws a second.
        new Timer(40, e -> refresh()).start();
    }

    /**
     * Opens the window on the event thread and says on {@code err} where its
     * grid lies on the screen; closing it ends the process.
     */
    static TerminalWindow open(Terminal terminal, String title, String status, PrintStream err)
            throws InterruptedException {
        TerminalWindow[] made = new TerminalWindow[1];
        try {
            SwingUtilities.invokeAndWait(() -> {
                TerminalWindow view = new TerminalWindow(terminal, status);
                JFrame frame = new JFrame(title);
                frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
                frame.add(view);
                frame.pack();
                frame.setResizable(false);
                frame.setLocation(0, 0);
                frame.setVisible(true);
                view.requestFocusInWindow();
                made[0] = view;
            });
        } catch (InvocationTargetException e) {
            throw new IllegalStateException("cannot open the window: " + e.getCause(), e.getCause());
        }
        TerminalWindow view = made[0];
        Point at = onEventThread(view::gridOnScreen);
        err.println("velnory-demo-host: window \"" + title + "\": " + Screen.ROWS + " x " + Screen.COLS + " cells of "
            + view.cellWidth + " x " + view.cellHeight + " pixels from " + at.x + ", " + at.y);
        return view;
    }

    /** Runs the application's answers on the event thread, which owns the terminal in window mode. */
    static Terminal.Scheduler eventThreadScheduler() {
        return new Terminal.Scheduler() {
            @Override
            public void schedule(Runnable task, long delayMs) {
                Timer t = new Timer((int) Math.min(delayMs, Integer.MAX_VALUE), e -> task.run());
                t.setRepeats(false);
                t.start();
            }

            @Override
            public void close() {}
        };
    }

    /** Repaints when the screen has changed; on the event thread. */
    void refresh() {
        if (terminal.version() != paintedVersion) repaint();
    }

    private Point gridOnScreen() {
        Point p = getLocationOnScreen();
        return new Point(p.x + MARGIN, p.y + MARGIN);
    }

    @Override
    protected void paintComponent(Graphics g0) {
        Graphics2D g = (Graphics2D) g0;
        // Exact colours: a screenshot's cells can be told by their pixels.
        g.setRenderingHint(RenderingHints.KEY_TEXT_ANTIALIASING, RenderingHints.VALUE_TEXT_ANTIALIAS_OFF);
        g.setRenderingHint(RenderingHints.KEY_ANTIALIASING, RenderingHints.VALUE_ANTIALIAS_OFF);
        Terminal.Snapshot s = terminal.snapshot();
        paintedVersion = s.version;
        g.setColor(BACKGROUND);
        g.fillRect(0, 0, getWidth(), getHeight());
        g.setFont(font);
        for (int r = 0; r < Screen.ROWS; r++) {
            int y = MARGIN + r * cellHeight;
            for (int c = 0; c < Screen.COLS; c++) {
                int x = MARGIN + c * cellWidth;
                boolean cursor = r + 1 == s.cursorRow && c + 1 == s.cursorCol;
                if (cursor) {
                    g.setColor(TEXT);
                    g.fillRect(x, y, cellWidth, cellHeight);
                } else if (s.input[r][c]) {
                    g.setColor(INPUT);
                    g.drawLine(x, y + cellHeight - 1, x + cellWidth - 1, y + cellHeight - 1);
                }
                char ch = s.rows[r].charAt(c);
                if (ch == ' ') continue;
                g.setColor(cursor ? BACKGROUND : TEXT);
                g.drawString(String.valueOf(ch), x, y + ascent);
            }
        }
        g.setColor(STATUS);
        g.drawString(String.format("cursor %02d,%02d   %-16s %s", s.cursorRow, s.cursorCol,
            s.locked ? "keyboard locked" : "ready for input", status), MARGIN, MARGIN + Screen.ROWS * cellHeight + ascent);
    }

    private void press(String keys) {
        if (!terminal.pressKeys(keys)) getToolkit().beep();
    }

    private final class Keys extends KeyAdapter {
        @Override
        public void keyPressed(KeyEvent e) {
            int code = e.getKeyCode();
            if (code == KeyEvent.VK_B && e.isControlDown()) {
                busy();
                e.consume();
                return;
            }
            String key = keyName(code, e.isShiftDown());
            if (key == null) return;
            e.consume();
            press(key);
        }

        @Override
        public void keyTyped(KeyEvent e) {
            char ch = e.getKeyChar();
            if (ch == KeyEvent.CHAR_UNDEFINED || Character.isISOControl(ch) || e.isControlDown() || e.isAltDown()) return;
            e.consume();
            press(ch == '[' ? "[[" : String.valueOf(ch));
        }
    }

    // The terminal's name for a key of the keyboard; null for a character or
    // a key it does not have.
    static String keyName(int code, boolean shift) {
        if (code >= KeyEvent.VK_F1 && code <= KeyEvent.VK_F12) return "[pf" + (code - KeyEvent.VK_F1 + 1 + (shift ? 12 : 0)) + "]";
        switch (code) {
            case KeyEvent.VK_ENTER: return "[enter]";
            case KeyEvent.VK_TAB: return shift ? "[backtab]" : "[tab]";
            case KeyEvent.VK_UP: return "[up]";
            case KeyEvent.VK_DOWN: return "[down]";
            case KeyEvent.VK_LEFT: case KeyEvent.VK_BACK_SPACE: return "[left]";
            case KeyEvent.VK_RIGHT: return "[right]";
            case KeyEvent.VK_HOME: return "[home]";
            case KeyEvent.VK_DELETE: return "[eraseeof]";
            case KeyEvent.VK_ESCAPE: return "[clear]";
            default: return null;
        }
    }

    // What a window that redraws something heavy looks like to the server.
    private void busy() {
        try {
            Thread.sleep(BUSY_MS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static <T> T onEventThread(java.util.function.Supplier<T> get) throws InterruptedException {
        Object[] out = new Object[1];
        try {
            SwingUtilities.invokeAndWait(() -> out[0] = get.get());
        } catch (InvocationTargetException e) {
            throw new IllegalStateException(e.getCause());
        }
        @SuppressWarnings("unchecked")
        T t = (T) out[0];
        return t;
    }
}
