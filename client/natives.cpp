// The natives of qorin.outsideinterface.VelTerm: convert, call the C
// function, convert back. They raise no Java exception of their own.
#include <jni.h>

#include "default_terminal.h"
#include "java_text.h"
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

// A String of the units. The JVM's NewString stores them one at a time;
// String(char[], int, int) compresses a char[] with the JIT's vector code,
// several times faster for a screen. NewString remains where that
// constructor cannot be had.
jstring newString(JNIEnv* env, const char16_t* units, std::size_t length) {
    static_assert(sizeof(jchar) == sizeof(char16_t), "Java chars are 16-bit code units");
    static jclass stringClass = nullptr;  // a global reference, kept for the library's life
    static jmethodID fromChars = nullptr;
    if (!stringClass) {
        if (const jclass local = env->FindClass("java/lang/String")) {
            fromChars = env->GetMethodID(local, "<init>", "([CII)V");
            if (fromChars) stringClass = static_cast<jclass>(env->NewGlobalRef(local));
            env->DeleteLocalRef(local);
        }
        if (env->ExceptionCheck()) env->ExceptionClear();  // a failed lookup, not the caller's
    }
    const auto* chars = reinterpret_cast<const jchar*>(units);
    const auto count = static_cast<jsize>(length);
    if (!stringClass || count == 0) return env->NewString(chars, count);
    const jcharArray array = env->NewCharArray(count);
    if (!array) return nullptr;  // the JVM's OutOfMemoryError is pending, as with NewString
    env->SetCharArrayRegion(array, 0, count, chars);
    auto* s = static_cast<jstring>(env->NewObject(stringClass, fromChars, array, jint{0}, count));
    env->DeleteLocalRef(array);
    return s;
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
