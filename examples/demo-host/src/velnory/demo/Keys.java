package velnory.demo;

import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * The keys of a pressKeys text: plain characters, typed at the cursor, and
 * key names in brackets, case-insensitive:
 *
 * <ul>
 *   <li>attention keys, which send the screen to the application:
 *       {@code [enter]}, {@code [clear]}, {@code [pf1]} to {@code [pf24]};
 *   <li>cursor keys: {@code [tab]}, {@code [backtab]}, {@code [home]},
 *       {@code [up]}, {@code [down]}, {@code [left]}, {@code [right]};
 *   <li>{@code [eraseeof]}: blanks the field from the cursor to its end;
 *   <li>{@code [[} types a "[".
 * </ul>
 *
 * An attention key must be the last key of the text, since the keyboard is
 * locked until the application has answered it.
 */
final class Keys {
    /** One key: a character to type, or a named key. */
    static final class Key {
        final char ch;        // the character to type, when name is null
        final String name;    // the key name in lower case, or null
        final int pf;         // 1..24 for a function key, else 0

        private Key(char ch, String name, int pf) {
            this.ch = ch;
            this.name = name;
            this.pf = pf;
        }

        static Key typed(char ch) { return new Key(ch, null, 0); }

        static Key named(String name) {
            int pf = name.startsWith("pf") ? Integer.parseInt(name.substring(2)) : 0;
            return new Key('\0', name, pf);
        }

        boolean isAttention() { return pf > 0 || "enter".equals(name) || "clear".equals(name); }

        @Override
        public String toString() { return name == null ? String.valueOf(ch) : "[" + name + "]"; }
    }

    private static final List<String> NAMES = List.of(
        "enter", "clear", "tab", "backtab", "home", "up", "down", "left", "right", "eraseeof");

    private Keys() {}

    /** The keys of {@code text}; IllegalArgumentException, naming the fault, when it is not well formed. */
    static List<Key> parse(String text) {
        List<Key> keys = new ArrayList<>();
        for (int i = 0; i < text.length(); i++) {
            char ch = text.charAt(i);
            if (ch != '[') {
                keys.add(Key.typed(ch));
                continue;
            }
            if (i + 1 < text.length() && text.charAt(i + 1) == '[') {
                keys.add(Key.typed('['));
                i++;
                continue;
            }
            int end = text.indexOf(']', i);
            if (end < 0) throw new IllegalArgumentException("no ']' after '[' at " + (i + 1));
            String name = text.substring(i + 1, end).toLowerCase(Locale.ROOT);
            if (!NAMES.contains(name) && !isFunctionKey(name))
                throw new IllegalArgumentException("unknown key [" + name + "]");
            keys.add(Key.named(name));
            i = end;
        }
        for (int k = 0; k + 1 < keys.size(); k++)
            if (keys.get(k).isAttention())
                throw new IllegalArgumentException(keys.get(k) + " must be the last key");
        return keys;
    }

    private static boolean isFunctionKey(String name) {
        if (!name.matches("pf[1-9][0-9]?")) return false;
        int n = Integer.parseInt(name.substring(2));
        return n >= 1 && n <= 24;
    }
}
