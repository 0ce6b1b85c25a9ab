package velnory;

/**
 * The connection ended or failed during the exchange. It is closed, and the
 * next call connects afresh.
 */
public class BrokenConnectionException extends TerminalException {
    private static final long serialVersionUID = 1L;

    /** An exception with the library's reason as its message. */
    public BrokenConnectionException(String reason) {
        super(reason);
    }
}
