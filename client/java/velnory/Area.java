package velnory;

/**
 * A rectangle of the screen, both corners included, rows and columns counted
 * from 1.
 */
public record Area(int row1, int col1, int row2, int col2) {
    /** Rows {@code row1} to {@code row2}, every column of a screen {@code cols} wide. */
    public static Area rows(int row1, int row2, int cols) {
        return new Area(row1, 1, row2, cols);
    }

    /** Whether (row, col) lies within the rectangle. */
    public boolean contains(int row, int col) {
        return row >= row1 && row <= row2 && col >= col1 && col <= col2;
    }

    @Override
    public String toString() {
        return "rows " + row1 + "-" + row2 + ", columns " + col1 + "-" + col2;
    }
}
