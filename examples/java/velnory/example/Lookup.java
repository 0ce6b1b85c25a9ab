package velnory.example;

import qorin.outsideinterface.VelTerm;

/**
 * Signs on to the demo host, opens the customer lookup, reads one record and
 * prints it, then signs off.
 *
 * <pre>
 * java -Djava.library.path=DIR -cp velnoryc.jar:velnory-lookup.jar velnory.example.Lookup
 *      [--port N] [--user NAME] [--password WORD] [--timeout MS] [CUSTOMER]
 * </pre>
 * The time-out (default 5000 ms) is how long each check waits for the
 * application's answer.
 * Exit status: 0 when the record was found and printed, 1 when a step did
 * not work, 2 without a host or on bad usage.
 */
public final class Lookup {
    // Where the demo application's fields lie (row, column).
    static final int USER_ROW = 6, USER_COL = 53, PASSWORD_ROW = 7, PASSWORD_COL = 53;
    static final int SELECTION_ROW = 21, SELECTION_COL = 7;
    static final int NUMBER_ROW = 5, NUMBER_COL = 28;
    static final int NAME_ROW = 7, CITY_ROW = 8, BALANCE_ROW = 9, RESULT_COL = 28, RESULT_END = 57;
    static final int MESSAGE_ROW = 24;

    private Lookup() {}

    /** The command line both lookups take. */
    static final class Options {
        int port = 12081, timeoutMs = 5000;
        String user = "demo", password = "demo", customer = "100001";

        /** The options, or exit status 2 with a usage line naming {@code program}. */
        static Options parse(String program, String[] args) {
            final Options o = new Options();
            try {
                for (int i = 0; i < args.length; i++) {
                    switch (args[i]) {
                        case "--port": o.port = Integer.parseInt(args[++i]); break;
                        case "--user": o.user = args[++i]; break;
                        case "--password": o.password = args[++i]; break;
                        case "--timeout": o.timeoutMs = Integer.parseInt(args[++i]); break;
                        default:
                            if (args[i].startsWith("-")) throw new IllegalArgumentException(args[i]);
                            o.customer = args[i];
                    }
                }
            } catch (RuntimeException e) {
                System.err.println("usage: " + program
                                   + " [--port N] [--user NAME] [--password WORD] [--timeout MS] [CUSTOMER]");
                System.exit(2);
            }
            return o;
        }
    }

    public static void main(String[] args) {
        final Options o = Options.parse("Lookup", args);
        final int port = o.port, timeout = o.timeoutMs;
        final String user = o.user, password = o.password, customer = o.customer;

        VelTerm.resetport(port);
        // getText is the one call that tells "no connection" (null) from a
        // host's "no": ask for one position of the screen.
        if (VelTerm.getText(1, 1, 1, 1) == null) {
            System.err.println("lookup: no demo host on port " + port);
            System.exit(2);
        }
        step(VelTerm.setTimeOut(timeout), "set the time-out");

        VelTerm.resetTerm("", 0);
        step(VelTerm.checkText("Sign On"), "sign-on screen");
        step(VelTerm.input(USER_ROW, USER_COL, 0, 0, user, true), "type the user");
        step(VelTerm.input(PASSWORD_ROW, PASSWORD_COL, 0, 0, password, true), "type the password");
        step(VelTerm.pressKeys("[enter]"), "press Enter");
        if (!VelTerm.checkText("Main Menu")) {
            System.err.println("lookup: sign-on failed: " + message());
            System.exit(1);
        }

        step(VelTerm.input(SELECTION_ROW, SELECTION_COL, 0, 0, "1", true), "choose the lookup");
        step(VelTerm.pressKeys("[enter]"), "press Enter");
        step(VelTerm.checkText("Customer Lookup"), "lookup screen");

        step(VelTerm.input(NUMBER_ROW, NUMBER_COL, 0, 0, customer, true), "type the customer number");
        step(VelTerm.pressKeys("[enter]"), "press Enter");
        // The message line is blanked by Enter and shows the answer once it has come.
        step(VelTerm.checkTextEx(MESSAGE_ROW, 1, MESSAGE_ROW, 80, "Customer " + customer), "lookup answer");
        if (message().contains("not found")) {
            System.err.println("lookup: " + message());
            System.exit(1);
        }
        String name = field(NAME_ROW), city = field(CITY_ROW), balance = field(BALANCE_ROW);
        System.out.println("customer " + customer + ": " + name + ", " + city + ", balance " + balance);

        step(VelTerm.pressKeys("[pf3]"), "F3 to the menu");
        step(VelTerm.checkText("Main Menu"), "main menu");
        step(VelTerm.pressKeys("[pf3]"), "F3 to sign off");
        step(VelTerm.checkText("Signed off."), "signed off");
        VelTerm.reset();
    }

    private static String message() {
        String text = VelTerm.getText(MESSAGE_ROW, 1, MESSAGE_ROW, 80);
        return text == null ? "" : text.trim();
    }

    private static String field(int row) {
        String text = VelTerm.getText(row, RESULT_COL, row, RESULT_END);
        return text == null ? "" : text.trim();
    }

    private static void step(boolean ok, String what) {
        if (ok) return;
        System.err.println("lookup: failed: " + what);
        System.exit(1);
    }
}
