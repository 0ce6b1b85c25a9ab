package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import velnory.Terminal;

/** Runs with a java.library.path that lacks velnoryc. */
class TerminalLibraryMissingTest {
    @Test
    void theFirstUseSaysWhereItLooked() {
        final UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class, () -> Terminal.open(12081));
        assertTrue(e.getMessage().contains("velnoryc") && e.getMessage().contains("java.library.path="),
                   e.getMessage());
    }
}
