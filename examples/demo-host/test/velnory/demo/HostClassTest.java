package velnory.demo;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import qorin.outsideinterface.TermInfoImp;

/**
 * The server library finds the host's methods and field by name and JNI
 * descriptor; one that differs is never called. This holds the demo's host
 * class to the names and descriptors the library looks up.
 */
class HostClassTest {
    static String descriptor(Class<?> c) {
        if (c == int.class) return "I";
        if (c == boolean.class) return "Z";
        if (c == void.class) return "V";
        if (c.isArray()) return "[" + descriptor(c.getComponentType());
        return "L" + c.getName().replace('.', '/') + ";";
    }

    static String descriptor(Method m) {
        StringBuilder b = new StringBuilder("(");
        for (Class<?> p : m.getParameterTypes()) b.append(descriptor(p));
        return b.append(')').append(descriptor(m.getReturnType())).toString();
    }

    @ParameterizedTest
    @CsvSource({
        // the ten methods the request processor calls
        "getText, (IIII)Ljava/lang/String;, false",
        "getCursor, (II)[I, false",
        "checkCursor, (IIII)Z, false",
        "canInput, ()Z, false",
        "inputText, (IIIILjava/lang/String;Z)Z, false",
        "pressKeys, (Ljava/lang/String;)Z, false",
        "checkTextEx, (IIIILjava/lang/String;)Z, false",
        "checkText, (Ljava/lang/String;)Z, false",
        "setTimeOut, (I)Z, false",
        "resetTerm, (Ljava/lang/String;I)Z, false",
        // the natives the library implements
        "init0, ()V, true",
        "runRequestProcessor, (II)I, true",
        "stop, (I)V, true",
        "getProductType, (I)I, true",
        "getCount, (I)I, true",
        "setDebug, (Z)Z, true",
    })
    void hostMethodsHaveTheDescriptorsTheLibraryUses(String name, String jni, boolean isNative) {
        Method found = null;
        for (Method m : TermInfoImp.class.getDeclaredMethods()) {
            if (!m.getName().equals(name)) continue;
            assertEquals(null, found, name + " must not be overloaded");
            found = m;
        }
        assertTrue(found != null, name + " is missing");
        assertEquals(jni, descriptor(found));
        assertFalse(Modifier.isStatic(found.getModifiers()), name + " is an instance method");
        assertEquals(isNative, Modifier.isNative(found.getModifiers()), name);
    }

    @Test
    void theHandleFieldIsAnInt() throws NoSuchFieldException {
        Field f = TermInfoImp.class.getDeclaredField("cppTermInfo");
        assertEquals("I", descriptor(f.getType()));
        assertFalse(Modifier.isStatic(f.getModifiers()));
    }
}
