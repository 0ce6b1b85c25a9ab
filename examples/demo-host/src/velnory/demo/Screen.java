package velnory.demo;

import java.util.ArrayList;
import java.util.List;

/**
 * A 24 x 80 character screen: protected text, input fields and a cursor.
 *
 * <p>Rows and columns count from 1. An input field lies on one row; its
 * contents show on the screen in its place, except for a hidden field
 * (a password), which always shows blanks. Not thread-safe: {@link Terminal}
 * guards every use.
 */
final class Screen {
    static final int ROWS = 24;
    static final int COLS = 80;

    /** An input field: where it lies, how long it is, what has been typed. */
    static final class Field {
        final int row;
        final int col;
        final int length;
        final boolean hidden;
        private final char[] value;

        private Field(int row, int col, int length, boolean hidden) {
            this.row = row;
            this.col = col;
            this.length = length;
            this.hidden = hidden;
            this.value = blanks(length);
        }

        /** What has been typed, without trailing blanks. */
        String value() {
            int end = length;
            while (end > 0 && value[end - 1] == ' ') end--;
            return new String(value, 0, end);
        }

        void clear() { java.util.Arrays.fill(value, ' '); }

        boolean covers(int r, int c) { return r == row && c >= col && c < col + length; }

        int lastCol() { return col + length - 1; }
    }

    private final char[][] cells = new char[ROWS][];
    private final List<Field> fields = new ArrayList<>();  // in reading order
    private int cursorRow = 1;
    private int cursorCol = 1;

    Screen() { clear(); }

    /** Blanks the screen, removes every field and puts the cursor home (1, 1). */
    void clear() {
        for (int r = 0; r < ROWS; r++) cells[r] = blanks(COLS);
        fields.clear();
        cursorRow = 1;
        cursorCol = 1;
    }

    /** Writes protected text at (row, col); what passes the row's end is cut. */
    void put(int row, int col, String text) {
        checkPosition(row, col);
        for (int i = 0; i < text.length() && col + i <= COLS; i++) cells[row - 1][col - 1 + i] = text.charAt(i);
    }

    /** Writes protected text centred on the row. */
    void center(int row, String text) { put(row, Math.max(1, (COLS - text.length()) / 2 + 1), text); }

    /** Blanks a row's protected text (its fields stay). */
    void clearRow(int row) {
        checkPosition(row, 1);
        cells[row - 1] = blanks(COLS);
    }

    /** Adds an empty input field. Fields must not overlap and must fit on their row. */
    Field addField(int row, int col, int length, boolean hidden) {
        checkPosition(row, col);
        if (length < 1 || col + length - 1 > COLS) throw new IllegalArgumentException("field does not fit its row");
        Field f = new Field(row, col, length, hidden);
        int at = 0;
        while (at < fields.size() && offset(fields.get(at).row, fields.get(at).col) < offset(row, col)) at++;
        if (at > 0 && overlap(fields.get(at - 1), f) || at < fields.size() && overlap(f, fields.get(at)))
            throw new IllegalArgumentException("fields overlap");
        fields.add(at, f);
        return f;
    }

    List<Field> fields() { return fields; }

    /** The field that covers (row, col), or null. */
    Field fieldAt(int row, int col) {
        for (Field f : fields) if (f.covers(row, col)) return f;
        return null;
    }

    /** The character shown at (row, col). */
    char charAt(int row, int col) {
        Field f = fieldAt(row, col);
        if (f != null) return f.hidden ? ' ' : f.value[col - f.col];
        return cells[row - 1][col - 1];
    }

    boolean isInput(int row, int col) { return fieldAt(row, col) != null; }

    /** One row as shown, 80 characters. */
    String row(int row) { return text(row, 1, row, COLS); }

    /**
     * The text of the rectangle from (row1, col1) to (row2, col2), both
     * corners included, its rows joined with "\n" and no "\n" after the last.
     * Corners outside the screen are moved onto its edge; null when nothing
     * of the rectangle is left.
     */
    String text(int row1, int col1, int row2, int col2) {
        int r1 = Math.max(1, row1), r2 = Math.min(ROWS, row2);
        int c1 = Math.max(1, col1), c2 = Math.min(COLS, col2);
        if (r1 > r2 || c1 > c2) return null;
        StringBuilder sb = new StringBuilder((r2 - r1 + 1) * (c2 - c1 + 2));
        for (int r = r1; r <= r2; r++) {
            if (r > r1) sb.append('\n');
            for (int c = c1; c <= c2; c++) sb.append(charAt(r, c));
        }
        return sb.toString();
    }

    /**
     * Whether {@code text} appears within one row of the rectangle (corners
     * as in {@link #text}). A text never matches across rows.
     */
    boolean contains(int row1, int col1, int row2, int col2, String text) {
        String area = text(row1, col1, row2, col2);
        if (area == null || text.isEmpty()) return false;
        for (String line : area.split("\n", -1)) if (line.contains(text)) return true;
        return false;
    }

    // The cursor.

    int cursorRow() { return cursorRow; }

    int cursorCol() { return cursorCol; }

    void moveCursor(int row, int col) {
        checkPosition(row, col);
        cursorRow = row;
        cursorCol = col;
    }

    /** Moves the cursor by one position, in reading order, wrapping around the screen. */
    void step(int delta) { setOffset(Math.floorMod(offset(cursorRow, cursorCol) + delta, ROWS * COLS)); }

    /** Moves the cursor one row up or down, wrapping. */
    void stepRow(int delta) { cursorRow = Math.floorMod(cursorRow - 1 + delta, ROWS) + 1; }

    /** To the start of the next field after the cursor, wrapping; stays without fields. */
    void tab() {
        if (fields.isEmpty()) return;
        int here = offset(cursorRow, cursorCol);
        for (Field f : fields) {
            if (offset(f.row, f.col) > here) {
                moveCursor(f.row, f.col);
                return;
            }
        }
        home();
    }

    /** To the start of the field the cursor is in, or else of the one before it, wrapping. */
    void backtab() {
        if (fields.isEmpty()) return;
        int here = offset(cursorRow, cursorCol);
        for (int i = fields.size() - 1; i >= 0; i--) {
            Field f = fields.get(i);
            if (offset(f.row, f.col) < here) {
                moveCursor(f.row, f.col);
                return;
            }
        }
        Field last = fields.get(fields.size() - 1);
        moveCursor(last.row, last.col);
    }

    /** To the start of the first field, or to (1, 1) without fields. */
    void home() {
        if (fields.isEmpty()) moveCursor(1, 1);
        else moveCursor(fields.get(0).row, fields.get(0).col);
    }

    /**
     * Types one character at the cursor, which then moves on; past a field's
     * end it skips to the next field. False, with nothing changed, when the
     * cursor is not in a field or the character is a control character.
     */
    boolean type(char ch) {
        Field f = fieldAt(cursorRow, cursorCol);
        if (f == null || Character.isISOControl(ch)) return false;
        f.value[cursorCol - f.col] = ch;
        if (cursorCol < f.lastCol()) cursorCol++;
        else tab();
        return true;
    }

    /** Blanks the field from the cursor to its end; false when the cursor is not in a field. */
    boolean eraseToEnd() {
        Field f = fieldAt(cursorRow, cursorCol);
        if (f == null) return false;
        for (int c = cursorCol; c <= f.lastCol(); c++) f.value[c - f.col] = ' ';
        return true;
    }

    private void setOffset(int offset) {
        cursorRow = offset / COLS + 1;
        cursorCol = offset % COLS + 1;
    }

    private static int offset(int row, int col) { return (row - 1) * COLS + (col - 1); }

    private static boolean overlap(Field a, Field b) { return a.row == b.row && a.lastCol() >= b.col; }

    static boolean onScreen(int row, int col) { return row >= 1 && row <= ROWS && col >= 1 && col <= COLS; }

    private static void checkPosition(int row, int col) {
        if (!onScreen(row, col)) throw new IllegalArgumentException("off the screen: " + row + "," + col);
    }

    private static char[] blanks(int n) {
        char[] a = new char[n];
        java.util.Arrays.fill(a, ' ');
        return a;
    }
}
