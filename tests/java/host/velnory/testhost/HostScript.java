package velnory.testhost;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

import qorin.outsideinterface.TermInfoImp;

/**
 * What a test host object answers and what it was asked. Every host method
 * of {@code qorin.outsideinterface.TermInfoImp} comes here with its name and
 * its arguments; the call is recorded, then the scripted answer for that
 * method is returned (or its scripted exception thrown).
 *
 * <p>Thread-safe: the request processor calls in on its own thread while the
 * test scripts and inspects from another.
 *
 * <p>Unscripted answers: {@code getText} and {@code getCursor} null, every
 * boolean method false.
 */
public final class HostScript implements TermInfoImp.Methods {
    /** One call of a host method; the arguments in the method's parameter order. */
    public static final class Call {
        public final String method;
        public final List<Object> args;

        Call(String method, Object[] args) {
            this.method = method;
            this.args = List.of(args);
        }

        @Override
        public String toString() {
            StringBuilder b = new StringBuilder(method).append('(');
            for (int i = 0; i < args.size(); i++) {
                if (i > 0) b.append(", ");
                Object a = args.get(i);
                b.append(a instanceof String ? quote((String) a) : String.valueOf(a));
            }
            return b.append(')').toString();
        }

        @Override
        public boolean equals(Object o) {
            return o instanceof Call && ((Call) o).method.equals(method) && ((Call) o).args.equals(args);
        }

        @Override
        public int hashCode() {
            return method.hashCode() * 31 + args.hashCode();
        }
    }

    /** A Call for comparisons: {@code assertEquals(HostScript.call("setTimeOut", 30), script.last())}. */
    public static Call call(String method, Object... args) {
        return new Call(method, args);
    }

    private final Map<String, Object> answers = new HashMap<>();
    private final Map<String, RuntimeException> failures = new HashMap<>();
    private final List<Call> calls = new ArrayList<>();
    private final Map<String, Long> counts = new HashMap<>();
    private boolean recording = true;
    private java.util.function.Consumer<Call> listener;

    /** From now on {@code method} returns {@code result} (a String, an int[] or a Boolean). */
    public synchronized HostScript answer(String method, Object result) {
        answers.put(method, result);
        failures.remove(method);
        return this;
    }

    /** From now on {@code method} throws {@code e} (after the call is recorded). */
    public synchronized HostScript fail(String method, RuntimeException e) {
        failures.put(method, e);
        return this;
    }

    /**
     * Whether calls are kept in the list; they are always counted. Long runs
     * switch recording off so that the list does not grow.
     */
    public synchronized HostScript record(boolean on) {
        recording = on;
        return this;
    }

    /** {@code listener} sees every recorded call, on the caller's thread, after it is recorded. */
    public synchronized HostScript onCall(java.util.function.Consumer<Call> listener) {
        this.listener = listener;
        return this;
    }

    /** Forgets the recorded calls and counts; the script stays. */
    public synchronized void clear() {
        calls.clear();
        counts.clear();
    }

    /** Forgets the calls and every answer and failure: each method answers null or false again. */
    public synchronized void reset() {
        clear();
        answers.clear();
        failures.clear();
    }

    /** The recorded calls, oldest first. */
    public synchronized List<Call> calls() {
        return new ArrayList<>(calls);
    }

    /** The latest recorded call, or null. */
    public synchronized Call last() {
        return calls.isEmpty() ? null : calls.get(calls.size() - 1);
    }

    /** How often {@code method} was called, recorded or not. */
    public synchronized long count(String method) {
        return counts.getOrDefault(method, 0L);
    }

    /** Waits at most {@code timeoutMs} until at least {@code n} calls are recorded; whether they are. */
    public synchronized boolean awaitCalls(int n, long timeoutMs) throws InterruptedException {
        final long end = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(timeoutMs);
        while (calls.size() < n) {
            final long left = TimeUnit.NANOSECONDS.toMillis(end - System.nanoTime());
            if (left <= 0) return false;
            wait(left);
        }
        return true;
    }

    /** Records the call and returns the scripted answer; the host methods' one entry. */
    public synchronized Object invoke(String method, Object... args) {
        counts.merge(method, 1L, Long::sum);
        if (recording) {
            final Call c = new Call(method, args);
            calls.add(c);
            notifyAll();
            if (listener != null) listener.accept(c);
        }
        final RuntimeException e = failures.get(method);
        if (e != null) throw e;
        return answers.get(method);
    }

    /** {@link #invoke} for the boolean methods: an unscripted answer is false. */
    public boolean invokeBoolean(String method, Object... args) {
        return Boolean.TRUE.equals(invoke(method, args));
    }

    /** A string with its non-printable units escaped, for messages. */
    public static String quote(String s) {
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') b.append(c);
            else b.append(String.format("\\u%04x", (int) c));
        }
        return b.append('"').toString();
    }

    // The host methods, each recorded and answered as scripted.

    @Override
    public String getText(int a1, int a2, int a3, int a4) {
        return (String) invoke("getText", a1, a2, a3, a4);
    }

    @Override
    public int[] getCursor(int a1, int a2) {
        return (int[]) invoke("getCursor", a1, a2);
    }

    @Override
    public boolean checkCursor(int a1, int a2, int a3, int a4) {
        return invokeBoolean("checkCursor", a1, a2, a3, a4);
    }

    @Override
    public boolean canInput() {
        return invokeBoolean("canInput");
    }

    @Override
    public boolean inputText(int a1, int a2, int a3, int a4, String text, boolean flag) {
        return invokeBoolean("inputText", a1, a2, a3, a4, text, flag);
    }

    @Override
    public boolean pressKeys(String keys) {
        return invokeBoolean("pressKeys", keys);
    }

    @Override
    public boolean checkTextEx(int a1, int a2, int a3, int a4, String text) {
        return invokeBoolean("checkTextEx", a1, a2, a3, a4, text);
    }

    @Override
    public boolean checkText(String text) {
        return invokeBoolean("checkText", text);
    }

    @Override
    public boolean setTimeOut(int value) {
        return invokeBoolean("setTimeOut", value);
    }

    @Override
    public boolean resetTerm(String text, int value) {
        return invokeBoolean("resetTerm", text, value);
    }
}
