package velnory;

/**
 * A field that cannot be used on the screen showing ({@link Terminal#field},
 * {@link Terminal#fill}): the message names the screen, the field and its
 * label, and shows the screen; {@link #reason} tells which case it is.
 */
public class FieldException extends TerminalException {
    private static final long serialVersionUID = 1L;

    /** Why a field cannot be used. */
    public enum Reason {
        /** The screen's model has no field of that name, or no model knows the screen. */
        NO_SUCH_FIELD,
        /** The field's label is not on the screen. */
        LABEL_NOT_FOUND,
        /** The field's label stands on the screen more than once (the places named). */
        LABEL_AMBIGUOUS,
        /** The model says the field is read-only; nothing was typed. */
        READ_ONLY
    }

    private final Reason reason;

    /** An exception for {@code reason} with the library's words and the screen as its message. */
    public FieldException(Reason reason, String message) {
        super(message);
        this.reason = reason;
    }

    /** Which case it is. */
    public Reason reason() {
        return reason;
    }
}
