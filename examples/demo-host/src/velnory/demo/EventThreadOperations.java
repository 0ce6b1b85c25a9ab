package velnory.demo;

import java.util.concurrent.Callable;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.FutureTask;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.Supplier;
import javax.swing.SwingUtilities;
import velnory.host.HostOperations;

/**
 * The host operations for a terminal that the Swing event thread owns: each
 * call of the request processor is handed to the event thread and waited
 * for, at most {@link #HANDOFF_MS}. A call the event thread has not taken by
 * then answers as a failed one (false, no text, no cursor) and is withdrawn,
 * so a late inputText never types.
 *
 * <p>Nothing waits on the event thread: the terminal's own time-out stays 0,
 * so each look there answers at once. The checks and typing into a locked
 * keyboard wait here, on the processor's thread, for the window's next
 * change, and look again until this host's time-out has passed.
 */
public final class EventThreadOperations implements HostOperations {
    /** How long a call waits for the event thread. */
    public static final long HANDOFF_MS = 1000;
    // A look again at least this often, in case a change was missed.
    private static final long LOOK_AGAIN_MS = 50;

    private final Terminal terminal;
    private volatile int timeoutMs = Terminal.DEFAULT_TIMEOUT_MS;

    /** Operations on {@code terminal}, whose every change from now on is made on the event thread. */
    public EventThreadOperations(Terminal terminal) {
        this.terminal = terminal;
        terminal.setTimeOut(0);
    }

    @Override
    public String getText(int row1, int col1, int row2, int col2) {
        return onEventThread(() -> terminal.getText(row1, col1, row2, col2), null);
    }

    @Override
    public int[] getCursor() { return onEventThread(terminal::getCursor, null); }

    @Override
    public boolean checkCursor(int row, int col) { return onEventThread(() -> terminal.checkCursor(row, col), false); }

    @Override
    public boolean canInput() { return onEventThread(terminal::canInput, false); }

    @Override
    public boolean inputText(int row, int col, String text, boolean clearFirst) {
        return until(() -> terminal.canInput() ? terminal.inputText(row, col, text, clearFirst) : null);
    }

    @Override
    public boolean pressKeys(String keys) {
        return until(() -> terminal.canInput() ? terminal.pressKeys(keys) : null);
    }

    @Override
    public boolean checkText(String text) {
        return until(() -> terminal.checkText(text) ? Boolean.TRUE : null);
    }

    @Override
    public boolean checkTextEx(int row1, int col1, int row2, int col2, String text) {
        return until(() -> terminal.checkTextEx(row1, col1, row2, col2, text) ? Boolean.TRUE : null);
    }

    @Override
    public boolean setTimeOut(int ms) {
        if (ms < 0 || ms > Terminal.MAX_TIMEOUT_MS) return false;
        timeoutMs = ms;
        return true;
    }

    @Override
    public boolean resetTerm(String message) { return onEventThread(() -> terminal.resetTerm(message), false); }

    // Looks on the event thread until `look` answers (null: not yet), waiting
    // here for a change between looks; false once the time-out has passed.
    private boolean until(Supplier<Boolean> look) {
        long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        for (;;) {
            long version = terminal.version();  // before the look, so that no change between is missed
            Boolean answer = onEventThread(look::get, Boolean.FALSE);
            if (answer != null) return answer;
            long left = TimeUnit.NANOSECONDS.toMillis(deadline - System.nanoTime());
            if (left <= 0) return false;
            try {
                terminal.awaitChange(version, Math.min(left, LOOK_AGAIN_MS));
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
                return false;
            }
        }
    }

    private <T> T onEventThread(Callable<T> call, T failed) {
        FutureTask<T> task = new FutureTask<>(call);
        SwingUtilities.invokeLater(task);
        try {
            return task.get(HANDOFF_MS, TimeUnit.MILLISECONDS);
        } catch (TimeoutException e) {
            if (task.cancel(false)) return failed;  // not started: withdrawn
            try {
                return task.get(HANDOFF_MS, TimeUnit.MILLISECONDS);  // started: a look is short
            } catch (InterruptedException | ExecutionException | TimeoutException again) {
                return failed;
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return failed;
        } catch (ExecutionException e) {
            return failed;
        }
    }
}
