package velnory.junit;

import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;
import org.junit.jupiter.api.TestTemplate;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.api.parallel.Execution;
import org.junit.jupiter.api.parallel.ExecutionMode;

/**
 * A {@link VelnoryTest} that runs again after a failure, {@code retries}
 * times at the most, until an attempt passes.
 *
 * <pre>
 * &#64;VelnoryRetryingTest(retries = 2)
 * void signsOn(Terminal t) { ... }
 * </pre>
 *
 * <p>Each attempt is a test of its own to JUnit ("attempt 1", "attempt 2",
 * ...): a new instance, its {@code @BeforeEach} and {@code @AfterEach}
 * methods, a terminal reset and a trace of its own. An attempt that fails
 * and is followed by another shows as aborted, so a test that passes on a
 * retry passes the run (unless {@code velnory.failOnFlaky=true}), and one
 * that fails every attempt fails it. The report data holds one record of
 * the test: the last attempt's outcome, {@code "attempts"} (the earlier
 * ones) and {@code "flaky"} (it passed only on a retry).
 *
 * <p>The attempts of one test run one after the other, in one thread,
 * whatever the parallel execution settings: the next one starts only
 * once the last has failed.
 */
@Target({ElementType.METHOD, ElementType.ANNOTATION_TYPE})
@Retention(RetentionPolicy.RUNTIME)
@TestTemplate
@Execution(ExecutionMode.SAME_THREAD)
@ExtendWith(VelnoryExtension.class)
public @interface VelnoryRetryingTest {
    /** How many times a failed test runs again, at the most (0: once only). */
    int retries();
}
