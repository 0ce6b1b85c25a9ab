package velnory;

/** No connection could be made; nothing was sent. */
public class NoConnectionException extends TerminalException {
    private static final long serialVersionUID = 1L;

    /** An exception with the library's reason as its message. */
    public NoConnectionException(String reason) {
        super(reason);
    }
}
