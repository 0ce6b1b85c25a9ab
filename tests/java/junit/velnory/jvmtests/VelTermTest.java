package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.List;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import qorin.outsideinterface.VelTerm;
import velnory.testhost.HostScript;

/**
 * VelTerm through velnoryc, TCP and velnorys to the test host, all in this
 * JVM: the two libraries meet only over the connection.
 */
class VelTermTest extends ServedHostTest {
    @BeforeAll
    static void connectThere() {
        VelTerm.resetport(run.port);
    }

    @AfterAll
    static void disconnect() {
        VelTerm.reset();  // the processor's connection wait ends at once
    }

    @Test
    void everyNativeReachesItsHostMethodWithItsArgumentsInOrder() {
        script.answer("getText", "hello").answer("getCursor", new int[] {3, 7});
        for (String m : List.of("checkCursor", "canInput", "inputText", "pressKeys", "checkTextEx", "checkText",
                                "setTimeOut", "resetTerm")) {
            script.answer(m, true);
        }
        assertEquals("hello", VelTerm.getText(1, 2, 3, 4));
        assertEquals(307L, VelTerm.getCursor());
        assertEquals(1, VelTerm.checkCursor(5, 6, 7, 8));
        assertTrue(VelTerm.isInputEnabled());
        assertTrue(VelTerm.input(9, 10, 11, 12, "typed", true));
        assertTrue(VelTerm.input(-1, 0, 1, Integer.MIN_VALUE, "more", false));
        assertTrue(VelTerm.pressKeys("@E"));
        assertTrue(VelTerm.checkTextEx(4, 3, 2, 1, "there"));
        assertTrue(VelTerm.checkText("anywhere"));
        assertTrue(VelTerm.setTimeOut(30));
        assertTrue(VelTerm.resetTerm("term", 5));
        assertEquals(List.of(HostScript.call("getText", 1, 2, 3, 4), HostScript.call("getCursor", 0, 0),
                             HostScript.call("checkCursor", 5, 6, 7, 8), HostScript.call("canInput"),
                             HostScript.call("inputText", 9, 10, 11, 12, "typed", true),
                             HostScript.call("inputText", -1, 0, 1, Integer.MIN_VALUE, "more", false),
                             HostScript.call("pressKeys", "@E"), HostScript.call("checkTextEx", 4, 3, 2, 1, "there"),
                             HostScript.call("checkText", "anywhere"), HostScript.call("setTimeOut", 30),
                             HostScript.call("resetTerm", "term", 5)),
                     script.calls());
    }

    @Test
    void falseAnswersAndNoCursor() {
        VelTermAnswers.assertEveryAnswerNo();
        assertEquals(-101L, VelTerm.getCursor());  // null
        script.answer("getCursor", new int[] {1, 2, 3});
        assertEquals(-101L, VelTerm.getCursor());
        script.answer("getCursor", new int[] {-5, 20});
        assertEquals(-480L, VelTerm.getCursor());
        assertEquals(11, script.calls().size());
    }

    @Test
    void getTextIsNullForNoTextAndEndsAtTheFirstNul() {
        assertNull(VelTerm.getText(1, 1, 24, 80));  // the host answers null
        script.answer("getText", "");
        assertNull(VelTerm.getText(1, 1, 24, 80));
        script.answer("getText", "AB\u0000C");
        assertEquals("AB", VelTerm.getText(1, 1, 24, 80));
        script.answer("getText", "\u00e9\u20ac\ud83d\ude00");
        assertEquals("\u00e9\u20ac\ud83d\ude00", VelTerm.getText(1, 1, 24, 80));
        final String screen = "0123456789".repeat(192);  // a 24 x 80 screen
        script.answer("getText", screen);
        assertEquals(screen, VelTerm.getText(1, 1, 24, 80));
        // The client keeps the first 4096 units and consumes the rest.
        final String longer = "abcdefghij".repeat(500);
        script.answer("getText", longer);
        assertEquals(longer.substring(0, 4096), VelTerm.getText(1, 1, 24, 80));
        script.answer("getText", "next");
        assertEquals("next", VelTerm.getText(1, 1, 24, 80));
    }

    @Test
    void stringArgumentsArriveAsTheirUnitsBeforeTheFirstNul() {
        for (String m : List.of("inputText", "pressKeys", "checkTextEx", "checkText", "resetTerm")) {
            script.answer(m, true);
        }
        final String limit = "x".repeat(1023);
        assertTrue(VelTerm.pressKeys("a\u0000b"));
        assertTrue(VelTerm.checkText("\u4e2d\u6587\ud83d\ude00"));
        assertTrue(VelTerm.checkTextEx(1, 2, 3, 4, limit));
        // The empty text: inputText and resetTerm still call the host, the others answer false.
        assertTrue(VelTerm.input(1, 2, 3, 4, "", true));
        assertTrue(VelTerm.resetTerm("", 7));
        assertFalse(VelTerm.pressKeys(""));
        assertFalse(VelTerm.checkText("\u0000hidden"));
        assertEquals(List.of(HostScript.call("pressKeys", "a"), HostScript.call("checkText", "\u4e2d\u6587\ud83d\ude00"),
                             HostScript.call("checkTextEx", 1, 2, 3, 4, limit),
                             HostScript.call("inputText", 1, 2, 3, 4, "", true), HostScript.call("resetTerm", "", 7)),
                     script.calls());
    }

    @Test
    void nullStringsAreFalseWithoutARequest() {
        for (String m : List.of("inputText", "pressKeys", "checkTextEx", "checkText", "resetTerm")) {
            script.answer(m, true);
        }
        assertFalse(VelTerm.input(1, 2, 3, 4, null, true));
        assertFalse(VelTerm.pressKeys(null));
        assertFalse(VelTerm.checkTextEx(1, 2, 3, 4, null));
        assertFalse(VelTerm.checkText(null));
        assertFalse(VelTerm.resetTerm(null, 1));
        assertTrue(VelTerm.pressKeys("after"));
        assertEquals(List.of(HostScript.call("pressKeys", "after")), script.calls());
    }
}
