package velnory.junit;

import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;

/**
 * A JUnit test method run with {@link VelnoryExtension}: {@code @Test} and
 * {@code @ExtendWith(VelnoryExtension.class)} in one. To extend a whole
 * class (its lifecycle methods too), put {@code @ExtendWith(VelnoryExtension.class)}
 * on the class.
 */
@Target({ElementType.METHOD, ElementType.ANNOTATION_TYPE})
@Retention(RetentionPolicy.RUNTIME)
@Test
@ExtendWith(VelnoryExtension.class)
public @interface VelnoryTest {}
