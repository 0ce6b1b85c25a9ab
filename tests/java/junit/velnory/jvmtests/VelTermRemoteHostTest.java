package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.Test;
import qorin.outsideinterface.VelTerm;
import velnory.testhost.HostProcess;

/** VelTerm in this JVM driving the test host in another JVM process. */
class VelTermRemoteHostTest {
    @Test
    void drivesAHostInAnotherProcess() throws Exception {
        final HostProcess host = HostProcess.start(HostProcess.options().answer("getText=remote screen")
            .answer("getCursor=3,7").answer("canInput=true").answer("pressKeys=true"));
        try {
            VelTerm.resetport(host.port);
            assertEquals("remote screen", VelTerm.getText(1, 1, 24, 80));
            assertEquals(307L, VelTerm.getCursor());
            assertTrue(VelTerm.isInputEnabled());
            assertTrue(VelTerm.pressKeys("@E"));
            assertFalse(VelTerm.input(1, 2, 3, 4, "typed", true));
            assertTrue(host.awaitCalls(5, 5000));
            VelTerm.reset();
        } finally {
            assertEquals(0, host.stop());
        }
        assertEquals(List.of("getText(1, 1, 24, 80)", "getCursor(0, 0)", "canInput()", "pressKeys(\"@E\")",
                             "inputText(1, 2, 3, 4, \"typed\", true)"),
                     host.calls());
        assertEquals(List.of(), host.jniWarnings());
    }
}
