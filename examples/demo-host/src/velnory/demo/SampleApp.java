package velnory.demo;

import java.util.LinkedHashMap;
import java.util.Map;

/**
 * The sample green-screen application: a sign-on screen, a menu and a
 * customer lookup. It draws its screens on a {@link Screen} and answers the
 * attention keys; {@link Terminal} decides when, and guards every call.
 *
 * <p>The screen map (row, column of the first position, length):
 * <pre>
 *   every screen   title on row 1, message line on row 24 (column 2)
 *   sign-on        user (6, 53, 10), password (7, 53, 10, not shown)
 *   menu           selection (21, 7, 2): 1 customer lookup, 2 sign off
 *   lookup         customer number (5, 28, 6); results, protected, 30 long:
 *                  name (7, 28), city (8, 28), balance (9, 28)
 * </pre>
 * Keys: Enter submits; F3 goes back (menu: signs off); F12 cancels (back one
 * screen); Clear blanks the input fields.
 */
final class SampleApp {
    static final int MESSAGE_ROW = 24;
    static final int USER_ROW = 6, USER_COL = 53;
    static final int PASSWORD_ROW = 7, PASSWORD_COL = 53;
    static final int SELECTION_ROW = 21, SELECTION_COL = 7;
    static final int NUMBER_ROW = 5, NUMBER_COL = 28;
    static final int NAME_ROW = 7, CITY_ROW = 8, BALANCE_ROW = 9, RESULT_COL = 28, RESULT_LENGTH = 30;

    enum Page { SIGN_ON, MENU, LOOKUP }

    /** One customer record. */
    static final class Customer {
        final String name, city, balance;

        Customer(String name, String city, String balance) {
            this.name = name;
            this.city = city;
            this.balance = balance;
        }
    }

    static final Map<String, Customer> CUSTOMERS = new LinkedHashMap<>();
    static {
        CUSTOMERS.put("100001", new Customer("Ada Lindqvist", "Troms\u00f8", "1,204.50"));
        CUSTOMERS.put("100002", new Customer("Bruno Okafor", "Lagos", "310.00"));
        CUSTOMERS.put("100003", new Customer("Chen Mei", "Chengdu", "18,990.75"));
        CUSTOMERS.put("100004", new Customer("Dara N\u00ed Bhriain", "Galway", "-42.10"));
        CUSTOMERS.put("100005", new Customer("Emil Hartmann", "Kiel", "0.00"));
    }

    private final String user;
    private final String password;
    private Page page = Page.SIGN_ON;
    private String signedOnAs = "";

    /** An application that accepts exactly this user and password. */
    SampleApp(String user, String password) {
        this.user = user;
        this.password = password;
    }

    Page page() { return page; }

    /** Shows the sign-on screen with {@code message} (may be empty) on the message line. */
    void signOn(Screen s, String message) {
        page = Page.SIGN_ON;
        signedOnAs = "";
        s.clear();
        header(s, "SIGNON", "Sign On");
        s.put(4, 27, "Velnory demo system");
        s.put(USER_ROW, 27, "User  . . . . . . . . . .");
        s.put(PASSWORD_ROW, 27, "Password  . . . . . . . .");
        s.put(10, 27, "Type your user and password, then press Enter.");
        s.put(22, 2, "Enter=Sign on   Clear=Clear the fields");
        s.addField(USER_ROW, USER_COL, 10, false);
        s.addField(PASSWORD_ROW, PASSWORD_COL, 10, true);
        s.home();
        message(s, message);
    }

    /** Blanks the message line: an attention key does that at once, before the answer comes. */
    void clearMessage(Screen s) { s.clearRow(MESSAGE_ROW); }

    /** The application's answer to an attention key. */
    void attention(Screen s, Keys.Key aid) {
        switch (page) {
            case SIGN_ON: signOnKey(s, aid); break;
            case MENU: menuKey(s, aid); break;
            case LOOKUP: lookupKey(s, aid); break;
        }
    }

    private void signOnKey(Screen s, Keys.Key aid) {
        if ("clear".equals(aid.name)) {
            signOn(s, "");
        } else if ("enter".equals(aid.name)) {
            Screen.Field u = s.fieldAt(USER_ROW, USER_COL), p = s.fieldAt(PASSWORD_ROW, PASSWORD_COL);
            if (u.value().equals(user) && p.value().equals(password)) {
                signedOnAs = u.value();
                menu(s, "Signed on as " + signedOnAs + ".");
            } else {
                p.clear();
                s.moveCursor(PASSWORD_ROW, PASSWORD_COL);
                message(s, "User or password not valid.");
            }
        } else {
            message(s, "Function key F" + aid.pf + " not allowed.");
        }
    }

    private void menu(Screen s, String message) {
        page = Page.MENU;
        s.clear();
        header(s, "MAIN", "Main Menu");
        s.put(2, 2, "User: " + signedOnAs);
        s.put(4, 2, "Select one of the following:");
        s.put(6, 6, "1. Customer lookup");
        s.put(7, 6, "2. Sign off");
        s.put(20, 2, "Selection");
        s.put(SELECTION_ROW, 2, "===>");
        s.put(23, 2, "F3=Sign off   Clear=Clear the selection");
        s.addField(SELECTION_ROW, SELECTION_COL, 2, false);
        s.home();
        message(s, message);
    }

    private void menuKey(Screen s, Keys.Key aid) {
        Screen.Field sel = s.fieldAt(SELECTION_ROW, SELECTION_COL);
        if (aid.pf == 3) {
            signOn(s, "Signed off.");
        } else if ("clear".equals(aid.name)) {
            menu(s, "");
        } else if ("enter".equals(aid.name)) {
            String choice = sel.value().trim();
            if (choice.equals("1")) lookup(s, "");
            else if (choice.equals("2")) signOn(s, "Signed off.");
            else {
                s.home();
                message(s, choice.isEmpty() ? "Type a selection." : "Selection " + choice + " not valid.");
            }
        } else {
            message(s, "Function key F" + aid.pf + " not allowed.");
        }
    }

    private void lookup(Screen s, String message) {
        page = Page.LOOKUP;
        s.clear();
        header(s, "LOOKUP", "Customer Lookup");
        s.put(3, 2, "Type a customer number and press Enter.");
        s.put(NUMBER_ROW, 2, "Customer number . . . .");
        s.put(NAME_ROW, 2, "Name  . . . . . . . . .:");
        s.put(CITY_ROW, 2, "City  . . . . . . . . .:");
        s.put(BALANCE_ROW, 2, "Balance . . . . . . . .:");
        s.put(23, 2, "F3=Exit   F12=Cancel   Clear=Clear");
        s.addField(NUMBER_ROW, NUMBER_COL, 6, false);
        s.home();
        message(s, message);
    }

    private void lookupKey(Screen s, Keys.Key aid) {
        if (aid.pf == 3 || aid.pf == 12) {
            menu(s, "");
        } else if ("clear".equals(aid.name)) {
            lookup(s, "");
        } else if ("enter".equals(aid.name)) {
            String number = s.fieldAt(NUMBER_ROW, NUMBER_COL).value().trim();
            Customer c = CUSTOMERS.get(number);
            result(s, NAME_ROW, c == null ? "" : c.name);
            result(s, CITY_ROW, c == null ? "" : c.city);
            result(s, BALANCE_ROW, c == null ? "" : c.balance);
            s.home();
            if (number.isEmpty()) message(s, "Type a customer number.");
            else message(s, "Customer " + number + (c == null ? " not found." : " found."));
        } else {
            message(s, "Function key F" + aid.pf + " not allowed.");
        }
    }

    private static void result(Screen s, int row, String value) {
        s.put(row, RESULT_COL, String.format("%-" + RESULT_LENGTH + "s", value));
    }

    private static void header(Screen s, String id, String title) {
        s.put(1, 2, id);
        s.center(1, title);
        s.put(1, 74, "DEMO1");
    }

    private static void message(Screen s, String text) {
        s.clearRow(MESSAGE_ROW);
        if (!text.isEmpty()) s.put(MESSAGE_ROW, 2, text);
    }
}
