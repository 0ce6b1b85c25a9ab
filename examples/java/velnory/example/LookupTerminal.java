package velnory.example;

import java.time.Duration;
import velnory.NoConnectionException;
import velnory.Terminal;
import velnory.TerminalException;

/**
 * The customer lookup of {@link Lookup}, written with {@link Terminal}: it
 * waits for each screen instead of asking the host to, and says why a step
 * failed (a step the host refuses throws HostRefusedException, naming it).
 *
 * <pre>
 * java -Djava.library.path=DIR -cp velnoryc.jar:velnory-lookup.jar velnory.example.LookupTerminal
 *      [--port N] [--user NAME] [--password WORD] [--timeout MS] [CUSTOMER]
 * </pre>
 * The time-out (default 5000 ms) is how long each wait waits for the
 * application's answer. Exit status: 0 when the record was found and
 * printed, 1 when a step did not work, 2 without a host or on bad usage.
 */
public final class LookupTerminal {
    private LookupTerminal() {}

    public static void main(String[] args) {
        final Lookup.Options o = Lookup.Options.parse("LookupTerminal", args);
        final Duration wait = Duration.ofMillis(o.timeoutMs);

        // A host busy with another client answers nothing: bound every reply.
        try (Terminal t = Terminal.open(o.port).withTimeouts(Duration.ofSeconds(5), wait.plusSeconds(5))) {
            t.reset();
            t.waitFor("Sign On", wait);
            t.type(o.user, Lookup.USER_ROW, Lookup.USER_COL, true);
            t.typeSecret(o.password, Lookup.PASSWORD_ROW, Lookup.PASSWORD_COL, true);
            t.press("[enter]");
            t.waitInput(wait);  // the application has answered
            if (t.find("Main Menu").isEmpty()) fail(1, "sign-on failed: " + message(t));

            t.type("1", Lookup.SELECTION_ROW, Lookup.SELECTION_COL, true);
            t.press("[enter]");
            t.waitFor("Customer Lookup", wait);

            t.type(o.customer, Lookup.NUMBER_ROW, Lookup.NUMBER_COL, true);
            t.press("[enter]");
            t.waitInput(wait);
            if (message(t).contains("not found")) fail(1, message(t));
            System.out.println("customer " + o.customer + ": " + field(t, Lookup.NAME_ROW) + ", "
                               + field(t, Lookup.CITY_ROW) + ", balance " + field(t, Lookup.BALANCE_ROW));

            t.press("[pf3]");
            t.waitFor("Main Menu", wait);
            t.press("[pf3]");
            t.waitFor("Signed off.", wait);
        } catch (NoConnectionException e) {
            fail(2, "no demo host on port " + o.port + ": " + e.getMessage());
        } catch (TerminalException e) {
            fail(1, e.getMessage());
        }
    }

    private static String message(Terminal t) {
        return t.text(Lookup.MESSAGE_ROW, 1, Lookup.MESSAGE_ROW, 80).trim();
    }

    private static String field(Terminal t, int row) {
        return t.text(row, Lookup.RESULT_COL, row, Lookup.RESULT_END).trim();
    }

    private static void fail(int status, String why) {
        System.err.println("lookup: " + why);
        System.exit(status);
    }
}
