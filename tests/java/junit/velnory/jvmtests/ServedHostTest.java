package velnory.jvmtests;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import velnory.testhost.HostScript;
import velnory.testhost.ProcessorRun;

/**
 * Tests against one processor run of the test host in this JVM, each test
 * starting from an empty script. A subclass's own set-up and clean-up run
 * inside these (JUnit runs a superclass's @BeforeAll first, its @AfterAll
 * last); their names must differ from these so as not to hide them.
 */
abstract class ServedHostTest {
    static ProcessorRun run;
    static HostScript script;

    @BeforeAll
    static void serve() throws Exception {
        run = ProcessorRun.serve();
        script = run.host.script;
    }

    @AfterAll
    static void end() {
        run.close();
    }

    @BeforeEach
    void freshScript() {
        script.reset();
    }
}
