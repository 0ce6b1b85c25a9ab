package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import qorin.outsideinterface.VelTerm;

/** What VelTerm's natives answer when the host says no or nobody answers. */
final class VelTermAnswers {
    private VelTermAnswers() {}

    /** checkCursor answers 0 and every boolean native false. */
    static void assertEveryAnswerNo() {
        assertEquals(0, VelTerm.checkCursor(1, 1, 1, 1));
        assertFalse(VelTerm.isInputEnabled());
        assertFalse(VelTerm.input(1, 1, 1, 1, "x", true));
        assertFalse(VelTerm.pressKeys("x"));
        assertFalse(VelTerm.checkTextEx(1, 1, 1, 1, "x"));
        assertFalse(VelTerm.checkText("x"));
        assertFalse(VelTerm.setTimeOut(1));
        assertFalse(VelTerm.resetTerm("x", 1));
    }
}
