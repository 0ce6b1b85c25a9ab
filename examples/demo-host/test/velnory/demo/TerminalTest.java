package velnory.demo;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

class TerminalTest {
    /** Keeps the application's answers until the test lets them run. */
    static final class HeldAnswers implements Terminal.Scheduler {
        private final List<Runnable> tasks = new ArrayList<>();

        @Override
        public synchronized void schedule(Runnable task, long delayMs) { tasks.add(task); }

        void runAll() {
            List<Runnable> now;
            synchronized (this) {
                now = new ArrayList<>(tasks);
                tasks.clear();
            }
            now.forEach(Runnable::run);
        }

        @Override
        public void close() {}
    }

    /** Runs every answer at once, inside the key press. */
    static final Terminal.Scheduler AT_ONCE = new Terminal.Scheduler() {
        @Override
        public void schedule(Runnable task, long delayMs) { task.run(); }

        @Override
        public void close() {}
    };

    private Terminal term = new Terminal(new SampleApp("demo", "pw"), 0, AT_ONCE);

    @AfterEach
    void close() { term.close(); }

    private String row(int r) { return term.getText(r, 1, r, 80); }

    private void signOn() {
        assertTrue(term.inputText(6, 53, "demo", true));
        assertTrue(term.inputText(7, 53, "pw", true));
        assertTrue(term.pressKeys("[enter]"));
        assertTrue(row(1).contains("Main Menu"), row(1));
    }

    private void openLookup() {
        signOn();
        assertTrue(term.inputText(21, 7, "1", true));
        assertTrue(term.pressKeys("[enter]"));
        assertTrue(row(1).contains("Customer Lookup"), row(1));
    }

    @Test
    void startsOnTheSignOnScreenWithTheCursorInTheUserField() {
        assertTrue(row(1).contains("Sign On"));
        assertArrayEquals(new int[] {6, 53}, term.getCursor());
        assertTrue(term.checkCursor(6, 53));
        assertFalse(term.checkCursor(53, 6));
        assertTrue(term.canInput());
    }

    @Test
    void signOnAcceptsTheConfiguredCredentialsOnly() {
        Terminal other = new Terminal(new SampleApp("alice", "s3cret"), 0, AT_ONCE);
        other.inputText(6, 53, "demo", true);
        other.inputText(7, 53, "pw", true);
        other.pressKeys("[enter]");
        assertTrue(other.getText(24, 1, 24, 80).contains("User or password not valid."));
        assertTrue(other.getText(1, 1, 1, 80).contains("Sign On"));
        assertEquals("          ", other.getText(7, 53, 7, 62), "the wrong password is cleared");
        assertArrayEquals(new int[] {7, 53}, other.getCursor());

        other.inputText(6, 53, "alice", true);
        other.inputText(7, 53, "s3cret", true);
        other.pressKeys("[enter]");
        assertTrue(other.getText(1, 1, 1, 80).contains("Main Menu"));
        assertTrue(other.checkText("Signed on as alice."));
    }

    @Test
    void thePasswordIsNeverShown() {
        term.inputText(7, 53, "pw", true);
        assertFalse(term.getText(1, 1, 24, 80).contains("pw"));
        assertEquals("          ", term.getText(7, 53, 7, 62));
        assertFalse(term.snapshot().rows[6].contains("pw"));
    }

    @Test
    void lookupShowsTheRecordOrSaysItIsMissing() {
        openLookup();
        assertTrue(term.inputText(5, 28, "100001", true));
        assertTrue(term.pressKeys("[enter]"));
        assertEquals("Ada Lindqvist", term.getText(7, 28, 7, 57).trim());
        assertEquals("Troms\u00f8", term.getText(8, 28, 8, 57).trim());
        assertEquals("1,204.50", term.getText(9, 28, 9, 57).trim());
        assertTrue(term.checkTextEx(24, 1, 24, 80, "Customer 100001 found."));

        assertTrue(term.inputText(5, 28, "999999", true));
        assertTrue(term.pressKeys("[enter]"));
        assertEquals("", term.getText(7, 28, 7, 57).trim(), "the earlier result is gone");
        assertTrue(term.checkTextEx(24, 1, 24, 80, "Customer 999999 not found."));
    }

    @Test
    void functionKeysGoBackAndSignOff() {
        openLookup();
        assertTrue(term.pressKeys("[pf3]"));
        assertTrue(row(1).contains("Main Menu"));
        assertTrue(term.inputText(21, 7, "7", true));
        assertTrue(term.pressKeys("[enter]"));
        assertTrue(row(24).contains("Selection 7 not valid."));
        assertTrue(term.pressKeys("[pf5]"));
        assertTrue(row(24).contains("Function key F5 not allowed."));
        assertTrue(term.pressKeys("[PF3]"));
        assertTrue(row(1).contains("Sign On"));
        assertTrue(row(24).contains("Signed off."));
    }

    @Test
    void clearBlanksTheFields() {
        term.inputText(6, 53, "demo", true);
        assertTrue(term.pressKeys("[clear]"));
        assertEquals("", term.getText(6, 53, 6, 62).trim());
    }

    @ParameterizedTest
    @CsvSource(delimiter = '|', value = {
        // row1, col1, row2, col2 | expected text, "~" for null; "/" stands for "\n"
        "1|2|1|7|SIGNON",
        "6|27|7|30|User/Pass",
        "-5|-5|1|3|' SI'",
        "24|79|99|99|'  '",
        "3|1|2|80|~",
        "1|81|1|90|~",
        "25|1|30|80|~",
    })
    void getTextIsAnInclusiveRectangleClippedToTheScreen(int r1, int c1, int r2, int c2, String expected) {
        String want = expected.equals("~") ? null : expected.replace('/', '\n');
        assertEquals(want, term.getText(r1, c1, r2, c2));
    }

    @Test
    void theWholeScreenIs24RowsOf80() {
        String all = term.getText(1, 1, 24, 80);
        String[] rows = all.split("\n", -1);
        assertEquals(24, rows.length);
        for (String r : rows) assertEquals(80, r.length());
    }

    @Test
    void typedKeysFillFieldsAndSkipToTheNext() {
        assertTrue(term.pressKeys("demo[tab]pw[enter]"));
        assertTrue(row(1).contains("Main Menu"));

        term.resetTerm("");
        assertTrue(term.pressKeys("0123456789ab"), "ten characters fill the user field, the rest goes on");
        assertEquals("0123456789", term.getText(6, 53, 6, 62));
        assertArrayEquals(new int[] {7, 55}, term.getCursor());
    }

    @Test
    void cursorKeysMoveAndWrap() {
        term.pressKeys("[tab]");
        assertArrayEquals(new int[] {7, 53}, term.getCursor());
        term.pressKeys("[tab]");
        assertArrayEquals(new int[] {6, 53}, term.getCursor(), "tab wraps to the first field");
        term.pressKeys("[backtab]");
        assertArrayEquals(new int[] {7, 53}, term.getCursor(), "backtab wraps to the last field");
        term.pressKeys("[right][right][backtab]");
        assertArrayEquals(new int[] {7, 53}, term.getCursor(), "backtab inside a field goes to its start");
        term.pressKeys("[up][left]");
        assertArrayEquals(new int[] {6, 52}, term.getCursor());
        term.pressKeys("[home][up][up][up][up][up][up]");
        assertArrayEquals(new int[] {24, 53}, term.getCursor(), "up wraps from row 1 to row 24");
    }

    @Test
    void typingOutsideAFieldFailsAfterTheKeysBeforeIt() {
        assertFalse(term.pressKeys("ab[left][left][left]x"));
        assertEquals("ab", term.getText(6, 53, 6, 54));
        assertArrayEquals(new int[] {6, 52}, term.getCursor());
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "[enter]x", "[enter][tab]", "[bogus]", "[pf0]", "[pf25]", "[tab"})
    void refusedKeyTextsChangeNothing(String keys) {
        term.inputText(6, 53, "x", true);
        String before = term.getText(1, 1, 24, 80);
        int[] cursor = term.getCursor();
        assertFalse(term.pressKeys(keys));
        assertEquals(before, term.getText(1, 1, 24, 80));
        assertArrayEquals(cursor, term.getCursor());
        assertTrue(term.canInput());
    }

    @Test
    void bracketsAreTypedDoubled() {
        assertTrue(term.pressKeys("[[x]"));
        assertEquals("[x]", term.getText(6, 53, 6, 55));
    }

    @Test
    void eraseEofBlanksTheRestOfTheField() {
        term.inputText(6, 53, "abcdef", true);
        assertTrue(term.pressKeys("[home][right][right][eraseeof]"));
        assertEquals("ab        ", term.getText(6, 53, 6, 62));
        term.pressKeys("[home][left]");
        assertFalse(term.pressKeys("[eraseeof]"), "outside a field");
    }

    @Test
    void inputTextOverwritesOrClearsTheRestOfTheField() {
        assertTrue(term.inputText(6, 53, "abcdef", true));
        assertArrayEquals(new int[] {6, 59}, term.getCursor());
        assertTrue(term.inputText(6, 53, "XY", false));
        assertEquals("XYcdef    ", term.getText(6, 53, 6, 62));
        assertTrue(term.inputText(6, 54, "Z", true));
        assertEquals("XZ        ", term.getText(6, 53, 6, 62));
        assertTrue(term.inputText(6, 53, "0123456789", true));
        assertArrayEquals(new int[] {6, 62}, term.getCursor(), "a full field keeps the cursor at its end");
    }

    @Test
    void inputTextAtZeroZeroTypesAtTheCursor() {
        term.pressKeys("[tab]");
        assertTrue(term.inputText(0, 0, "pw", true));
        assertTrue(term.pressKeys("[home]"));
        assertTrue(term.inputText(0, 0, "demo", true));
        assertTrue(term.pressKeys("[enter]"));
        assertTrue(row(1).contains("Main Menu"));
    }

    @ParameterizedTest
    @CsvSource({
        "1, 1, x",            // protected text
        "6, 52, x",           // just before the field
        "6, 60, abcd",        // does not fit in the rest of the field
        "0, 5, x",            // off the screen
        "25, 53, x",
        "6, 53, a\u0007b",    // a control character
    })
    void inputTextRefusesAndChangesNothing(int row, int col, String text) {
        String before = term.getText(1, 1, 24, 80);
        assertFalse(term.inputText(row, col, text, true));
        assertEquals(before, term.getText(1, 1, 24, 80));
        assertArrayEquals(new int[] {6, 53}, term.getCursor());
    }

    @Test
    void anAttentionKeyLocksTheKeyboardUntilTheAnswer() {
        HeldAnswers held = new HeldAnswers();
        Terminal t = new Terminal(new SampleApp("demo", "pw"), 0, held);
        t.setTimeOut(0);
        t.inputText(6, 53, "demo", true);
        t.inputText(7, 53, "nope", true);
        t.pressKeys("[enter]");
        assertFalse(t.canInput());
        assertFalse(t.inputText(6, 53, "x", true), "typing fails once the time-out has passed");
        assertFalse(t.pressKeys("[tab]"));
        assertFalse(t.checkText("not valid"));
        held.runAll();
        assertTrue(t.canInput());
        assertTrue(t.checkText("User or password not valid."));

        t.pressKeys("[enter]");
        assertEquals("", t.getText(24, 1, 24, 80).trim(), "the message line is blanked at once");
    }

    @Test
    void resetTermDropsAPendingAnswer() {
        HeldAnswers held = new HeldAnswers();
        Terminal t = new Terminal(new SampleApp("demo", "pw"), 0, held);
        t.inputText(6, 53, "demo", true);
        t.inputText(7, 53, "pw", true);
        t.pressKeys("[enter]");
        assertTrue(t.resetTerm("Reset by the test."));
        assertTrue(t.canInput());
        held.runAll();
        assertTrue(t.getText(1, 1, 1, 80).contains("Sign On"), "the sign-on answer came too late");
        assertTrue(t.getText(24, 1, 24, 80).contains("Reset by the test."));
        assertEquals("", t.getText(6, 53, 6, 62).trim());
        assertArrayEquals(new int[] {6, 53}, t.getCursor());
    }

    @ParameterizedTest
    @CsvSource({"0, true", "60000, true", "-1, false", "60001, false"})
    void setTimeOutTakesZeroToSixtySeconds(int ms, boolean ok) {
        assertEquals(ok, term.setTimeOut(ms));
        assertEquals(ok ? ms : Terminal.DEFAULT_TIMEOUT_MS, term.timeOut());
    }

    @Test
    void checksWaitForTextThatAppearsWithinTheTimeOut() {
        Terminal t = new Terminal("demo", "pw", 150);  // answers on a thread of its own
        try {
            assertTrue(t.setTimeOut(5_000));
            t.inputText(6, 53, "demo", true);
            t.inputText(7, 53, "pw", true);
            assertTrue(t.pressKeys("[enter]"));
            assertTrue(t.checkText("Main Menu"));
            assertTrue(t.canInput());
            assertTrue(t.inputText(21, 7, "1", true));
            assertTrue(t.pressKeys("[enter]"));
            assertTrue(t.inputText(5, 28, "100003", true), "typing waits for the keyboard");
            assertTrue(t.checkTextEx(1, 1, 1, 80, "Customer Lookup"));
        } finally {
            t.close();
        }
    }

    @Test
    void checksGiveUpAfterTheTimeOut() {
        assertTrue(term.setTimeOut(200));
        long start = System.nanoTime();
        assertFalse(term.checkText("never on the screen"));
        long waitedMs = (System.nanoTime() - start) / 1_000_000;
        assertTrue(waitedMs >= 190, "waited " + waitedMs + " ms");
        assertTrue(waitedMs < 10_000, "waited " + waitedMs + " ms");

        assertFalse(term.checkTextEx(3, 1, 2, 80, "Sign On"), "an empty rectangle answers at once");
        assertFalse(term.checkTextEx(2, 1, 24, 80, "Sign On"), "the title is on row 1 only");
        assertTrue(term.checkTextEx(1, 30, 1, 50, "Sign On"));
        assertFalse(term.checkText(""));
    }

    @Test
    void aTextNeverMatchesAcrossRows() {
        Screen s = new Screen();
        s.put(1, 79, "ab");
        s.put(2, 1, "cd");
        assertTrue(s.contains(1, 1, 24, 80, "ab"));
        assertTrue(s.contains(1, 1, 24, 80, "cd"));
        assertFalse(s.contains(1, 1, 24, 80, "abcd"));
        assertFalse(s.contains(1, 1, 24, 80, "ab\ncd"));
    }
}
