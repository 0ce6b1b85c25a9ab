package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import org.junit.jupiter.api.Test;
import qorin.outsideinterface.TermInfoImp;
import velnory.testhost.ProcessorRun;

class LifecycleTest {
    @Test
    void init0TwiceMakesTwoSessions() {
        TermInfoImp host = new TermInfoImp();
        host.init0();
        int first = host.cppTermInfo;
        host.init0();
        int second = host.cppTermInfo;
        assertNotEquals(0, first);
        assertNotEquals(0, second);
        assertNotEquals(first, second);
        TermInfoImp.stop(first);
        TermInfoImp.stop(second);
    }

    @Test
    void servesAndStops() throws Exception {
        try (ProcessorRun run = ProcessorRun.serve()) {
            assertNotNull(run);
        }
    }
}
