package velnory.jvmtests;

import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/** Runs with a java.library.path that lacks velnoryc. */
class VelTermLibraryMissingTest {
    @Test
    void theErrorNamesTheLibrary() {
        final UnsatisfiedLinkError e = assertThrows(UnsatisfiedLinkError.class,
            () -> Class.forName("qorin.outsideinterface.VelTerm", true, getClass().getClassLoader()));
        assertTrue(e.getMessage().contains("velnoryc"), e.getMessage());
    }
}
