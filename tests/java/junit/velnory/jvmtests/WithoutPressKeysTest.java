package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static velnory.testhost.WireClient.bytes;
import static velnory.testhost.WireClient.concat;
import static velnory.testhost.WireClient.ints;
import static velnory.testhost.WireClient.text;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.jupiter.api.Test;
import qorin.outsideinterface.TermInfoImp;
import velnory.testhost.ScriptedHost;
import velnory.testhost.HostScript;
import velnory.testhost.ProcessorRun;
import velnory.testhost.WireClient;

/**
 * A host class that lacks pressKeys. Runs with the test host variant
 * without that method first on the class path, in a JVM of its own.
 */
class WithoutPressKeysTest {
    @Test
    void init0BindsTheOtherMethodsAndPressKeysAnswersAsFailed() throws Exception {
        assertThrows(NoSuchMethodException.class, () -> TermInfoImp.class.getMethod("pressKeys", String.class),
                     "this JVM must load the host variant without pressKeys");

        final ScriptedHost host = new ScriptedHost();
        final PrintStream saved = System.err;
        final ByteArrayOutputStream err = new ByteArrayOutputStream();
        System.setErr(new PrintStream(err, true, StandardCharsets.UTF_8));
        try {
            host.init0();  // returns normally
        } finally {
            System.setErr(saved);
        }
        final String described = err.toString(StandardCharsets.UTF_8);
        saved.print(described);
        assertTrue(described.contains("java.lang.NoSuchMethodError") && described.contains("pressKeys"),
                   "init0 describes the missing method: " + described);
        assertNotEquals(0, host.cppTermInfo, "the handle is stored all the same");

        host.script.answer("canInput", true).answer("getText", "ok").answer("checkText", true);
        try (ProcessorRun run = ProcessorRun.serve(host); WireClient c = run.connect()) {
            assertArrayEquals(bytes(0), c.exchange(concat(ints(5), text("keys")), 1));
            assertArrayEquals(bytes(1), c.exchange(ints(3), 1));
            assertArrayEquals(bytes(0), c.exchange(concat(ints(5), text("more")), 1));
            assertArrayEquals(concat(ints(4), bytes('o', 0, 'k', 0)), c.send(ints(0, 1, 2, 3, 4)).readText());
            assertArrayEquals(bytes(1), c.exchange(concat(ints(7), text("t")), 1));
        }
        assertEquals(List.of(HostScript.call("canInput"), HostScript.call("getText", 1, 2, 3, 4),
                             HostScript.call("checkText", "t")),
                     host.script.calls());
    }
}
