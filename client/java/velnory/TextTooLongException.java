package velnory;

/**
 * A text of more than {@link Terminal#MAX_TEXT_UNITS} UTF-16 units, more
 * than the host takes; nothing was sent.
 */
public class TextTooLongException extends TerminalException {
    private static final long serialVersionUID = 1L;

    /** An exception with the library's reason as its message. */
    public TextTooLongException(String reason) {
        super(reason);
    }
}
