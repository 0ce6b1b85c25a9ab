package velnory;

/**
 * A file the library could not open, read or write: a trace, its page or a
 * screen model; the message names it and why.
 */
public class TerminalFileException extends TerminalException {
    private static final long serialVersionUID = 1L;

    /** An exception with the library's reason as its message. */
    public TerminalFileException(String reason) {
        super(reason);
    }
}
