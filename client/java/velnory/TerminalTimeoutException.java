package velnory;

/**
 * A reply or a wait took longer than its time-out. After a reply time-out the
 * connection is closed, so a late reply is never taken for a later one.
 */
public class TerminalTimeoutException extends TerminalException {
    private static final long serialVersionUID = 1L;

    public TerminalTimeoutException(String reason) {
        super(reason);
    }
}
