package velnory;

/** The renderings of {@link Terminal#snapshot}. */
public enum Format {
    /** The screen in a frame with a ruler and the cursor marked. */
    TEXT(0),
    /** The bare rows, each ended by "\n". */
    PLAIN(1),
    /** {@code {"rows":[...],"cursor":{"row":R,"col":C},"shape":{"rows":N,"cols":M}}}. */
    JSON(2),
    /** A self-contained HTML page of the screen. */
    HTML(3),
    /** A self-contained SVG picture of the screen. */
    SVG(4),
    /** The screen drawn on a terminal: each row and the cursor at their places, controls as U+FFFD. */
    ANSI(5);

    /** The library's number for it. */
    final int code;

    Format(int code) {
        this.code = code;
    }
}
