// The natives of qorin.outsideinterface.VelTerm: convert, call the C
// function, convert back. They raise no Java exception of their own.
#include <jni.h>

#include "default_terminal.h"
#include "java_text.h"
#include "local_ref.h"
#include "velnoryc.h"
#include "wire.h"

namespace {

using vel::client::JavaText;

// Calls `call(units)` for a non-null String whose units could be had; false
// otherwise, with no request made.
template <class Call>
jboolean withText(JNIEnv* env, jstring s, Call call) {
    if (!s) return JNI_FALSE;
    const JavaText text(env, s);
    if (!text.units()) return JNI_FALSE;
    return call(text.units()) > 0 ? JNI_TRUE : JNI_FALSE;
}

// What newString needs from the JVM, looked up on first use and kept for
// the library's life; a null member means NewString alone.
struct StringMaking {
    jclass stringClass = nullptr;  // global references
    jmethodID fromChars = nullptr;
    jcharArray scratch = nullptr;  // the units pass through here: one call at a time

    explicit StringMaking(JNIEnv* env) {
        if (const vel::LocalRef<jclass> local(env, env->FindClass("java/lang/String")); local) {
            fromChars = env->GetMethodID(local.get(), "<init>", "([CII)V");
            const vel::LocalRef<jcharArray> array(
                env, fromChars ? env->NewCharArray(vel::client::kTextBufferUnits) : nullptr);
            if (array) {
                stringClass = static_cast<jclass>(env->NewGlobalRef(local.get()));
                scratch = static_cast<jcharArray>(env->NewGlobalRef(array.get()));
            }
        }
        if (env->ExceptionCheck()) env->ExceptionClear();  // a failed lookup, not the caller's
    }
};

// A String of at most kTextBufferUnits units. The JVM's NewString stores
// them one at a time; String(char[], int, int) compresses them with the
// JIT's vector code, several times faster for a screen. The char[] is the
// same each time, so that a call allocates no more than NewString does.
jstring newString(JNIEnv* env, const char16_t* units, std::size_t length) {
    static_assert(sizeof(jchar) == sizeof(char16_t), "Java chars are 16-bit code units");
    static const StringMaking making(env);
    const auto* chars = reinterpret_cast<const jchar*>(units);
    const auto count = static_cast<jsize>(length);
    if (!making.stringClass || !making.scratch || count == 0 || length > vel::client::kTextBufferUnits)
        return env->NewString(chars, count);
    env->SetCharArrayRegion(making.scratch, 0, count, chars);
    return static_cast<jstring>(env->NewObject(making.stringClass, making.fromChars, making.scratch, jint{0}, count));
}

jboolean truth(int result) { return result > 0 ? JNI_TRUE : JNI_FALSE; }

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_qorin_outsideinterface_VelTerm_getText(JNIEnv* env, jclass, jint a1,
                                                                      jint a2, jint a3, jint a4) {
    const char16_t* text = nullptr;
    const int n = vel::client::readDefaultText(a1, a2, a3, a4, &text);
    if (n <= 0) return nullptr;
    return newString(env, text, vel::wire::unitsBeforeNul(text, static_cast<std::size_t>(n)));
}

JNIEXPORT jlong JNICALL Java_qorin_outsideinterface_VelTerm_getCursor(JNIEnv*, jclass) {
    return static_cast<jlong>(GetTeCursor());
}

JNIEXPORT jint JNICALL Java_qorin_outsideinterface_VelTerm_checkCursor(JNIEnv*, jclass, jint a1,
                                                                       jint a2, jint a3, jint a4) {
    return CheckCursor(a1, a2, a3, a4);
}

JNIEXPORT jboolean JNICALL Java_qorin_outsideinterface_VelTerm_isInputEnabled(JNIEnv*, jclass) {
    return truth(IsInput());
}

JNIEXPORT jboolean JNICALL Java_qorin_outsideinterface_VelTerm_input(JNIEnv* env, jclass, jint a1,
                                                                     jint a2, jint a3, jint a4,
                                                                     jstring text, jboolean flag) {
    return withText(env, text, [&](const velchar_t* units) {
        return TEInput(a1, a2, a3, a4, units, flag != JNI_FALSE ? 1 : 0);
    });
}

JNIEXPORT jboolean JNICALL Java_qorin_outsideinterface_VelTerm_pressKeys(JNIEnv* env, jclass,
                                                                         jstring keys) {
    return withText(env, keys, [](const velchar_t* units) { return KeyInput(units); });
}

JNIEXPORT jboolean JNICALL Java_qorin_outsideinterface_VelTerm_checkTextEx(JNIEnv* env, jclass,
                                                                           jint a1, jint a2,
                                                                           jint a3, jint a4,
                                                                           jstring text) {
    return withText(env, text, [&](const velchar_t* units) {
        return CheckTeTextEx(a1, a2, a3, a4, units);
    });
}

JNIEXPORT jboolean JNICALL Java_qorin_outsideinterface_VelTerm_checkText(JNIEnv* env, jclass,
                                                                         jstring text) {
    return withText(env, text, [](const velchar_t* units) { return CheckTeText(units); });
}

JNIEXPORT jboolean JNICALL Java_qorin_outsideinterface_VelTerm_setTimeOut(JNIEnv*, jclass,
                                                                          jint value) {
    return truth(SetTimeOut(value));
}

JNIEXPORT void JNICALL Java_qorin_outsideinterface_VelTerm_reset(JNIEnv*, jclass) { reset(); }

JNIEXPORT void JNICALL Java_qorin_outsideinterface_VelTerm_resetport(JNIEnv*, jclass, jint port) {
    resetport(port);
}

JNIEXPORT jboolean JNICALL Java_qorin_outsideinterface_VelTerm_resetTerm(JNIEnv* env, jclass,
                                                                         jstring text, jint value) {
    return withText(env, text, [&](const velchar_t* units) { return resetTerm(units, value); });
}

}  // extern "C"
