package velnory.demo;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import javax.swing.SwingUtilities;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;

/**
 * The hand-off to the event thread, without a window (the event queue runs
 * headless too): bounded while the event thread is busy, a late call
 * withdrawn, and every wait kept off the event thread.
 */
class EventThreadOperationsTest {
    private final Terminal terminal =
        new Terminal(new SampleApp("demo", "pw"), 300, TerminalWindow.eventThreadScheduler());
    private final EventThreadOperations ops = new EventThreadOperations(terminal);
    private final CountDownLatch release = new CountDownLatch(1);

    @AfterEach
    void close() {
        release.countDown();
        terminal.close();
    }

    // Keeps the event thread busy until the test releases it (at most 10 s).
    private void busy() throws Exception {
        CountDownLatch started = new CountDownLatch(1);
        SwingUtilities.invokeLater(() -> {
            started.countDown();
            try {
                release.await(10, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        });
        assertTrue(started.await(5, TimeUnit.SECONDS));
    }

    private static long msSince(long start) { return TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - start); }

    @Test
    void aBusyEventThreadCostsACallItsBoundAndTheCallIsWithdrawn() throws Exception {
        busy();
        long start = System.nanoTime();
        assertFalse(ops.inputText(6, 53, "late", false));
        long took = msSince(start);
        assertTrue(took >= EventThreadOperations.HANDOFF_MS - 50 && took < EventThreadOperations.HANDOFF_MS + 1500,
            "took " + took + " ms");
        assertNull(ops.getText(1, 1, 24, 80));
        assertNull(ops.getCursor());
        assertFalse(ops.canInput());
        release.countDown();
        SwingUtilities.invokeAndWait(() -> {});  // whatever was queued has run now
        assertEquals("          ", terminal.getText(6, 53, 6, 62), "a withdrawn inputText typed after all");
        assertArrayEquals(new int[] {6, 53}, ops.getCursor());
    }

    @Test
    void aCheckWaitsOnTheCallersThreadAndSeesTheEventThreadsChange() throws Exception {
        assertTrue(ops.setTimeOut(5000));
        CompletableFuture<Boolean> check = CompletableFuture.supplyAsync(() -> ops.checkText("here"));
        Thread.sleep(200);
        // The event thread is free while the check waits: it answers at once.
        long start = System.nanoTime();
        SwingUtilities.invokeAndWait(() -> assertTrue(terminal.inputText(6, 53, "here", false)));
        assertTrue(msSince(start) < 500, "the event thread was held " + msSince(start) + " ms");
        assertTrue(check.get(4, TimeUnit.SECONDS));
        assertTrue(ops.setTimeOut(300));
        start = System.nanoTime();
        assertFalse(ops.checkText("never there"));
        assertTrue(msSince(start) >= 250, "a false check came after " + msSince(start) + " ms");
    }

    @Test
    void typingWaitsForTheApplicationToAnswerOnTheEventThread() throws Exception {
        assertTrue(ops.pressKeys("[enter]"));  // the application answers 300 ms later, by a Swing timer
        assertFalse(ops.canInput());
        long start = System.nanoTime();
        assertTrue(ops.inputText(6, 53, "demo", true));
        assertTrue(msSince(start) >= 150, "typed into a locked keyboard after " + msSince(start) + " ms");
        assertEquals("demo      ", ops.getText(6, 53, 6, 62));
        assertFalse(ops.setTimeOut(-1));
        assertFalse(ops.setTimeOut(Terminal.MAX_TIMEOUT_MS + 1));
    }
}
