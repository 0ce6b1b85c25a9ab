package velnory;

/**
 * The host did not answer within the reply time-out; the connection is
 * closed, so a late reply is never taken for a later one. Usually another
 * client holds the host's one connection. A kind of
 * {@link TerminalTimeoutException}, so code that catches time-outs catches it.
 */
public class NoReplyException extends TerminalTimeoutException {
    private static final long serialVersionUID = 1L;

    /** An exception with the library's reason as its message. */
    public NoReplyException(String reason) {
        super(reason);
    }
}
