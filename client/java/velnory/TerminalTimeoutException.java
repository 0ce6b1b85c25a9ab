package velnory;

/**
 * A wait ran out before what it awaited happened; the message names it, the
 * host and the time-out. The connection stays. (A host that does not answer
 * at all is the subclass {@link NoReplyException}.)
 */
public class TerminalTimeoutException extends TerminalException {
    private static final long serialVersionUID = 1L;

    /** An exception with the library's reason as its message. */
    public TerminalTimeoutException(String reason) {
        super(reason);
    }
}
