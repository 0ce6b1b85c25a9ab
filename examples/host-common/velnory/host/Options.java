package velnory.host;

/** The hosts' command-line values, each refused with a line that names its option. */
public final class Options {
    private Options() {}

    /** The value after {@code option} at {@code args[i]}. */
    public static String value(String[] args, int i, String option) {
        if (i >= args.length) throw new IllegalArgumentException(option + " needs a value");
        return args[i];
    }

    /** {@code text} as a number from {@code min} to {@code max}, the value of {@code option}. */
    public static int number(String option, String text, int min, int max) {
        try {
            int n = Integer.parseInt(text);
            if (n >= min && n <= max) return n;
        } catch (NumberFormatException e) {
            // reported below
        }
        throw new IllegalArgumentException(option + " takes a number from " + min + " to " + max + ", not " + text);
    }
}
