package velnory;

/**
 * A field of a screen model as it stood on the screen when it was found
 * ({@link Terminal#field}): where it begins, its length, its text (trailing
 * blanks dropped) and the model's flags.
 */
public record Field(String name, int row, int col, int length, String text, boolean secret, boolean readOnly) {}
