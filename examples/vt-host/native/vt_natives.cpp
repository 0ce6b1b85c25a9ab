// The natives of velnory.vt.VtTerminal: each converts the Java values and
// calls one VtTerminal operation. The handle is the VtTerminal's address.
#include <jni.h>

#include <string>
#include <vector>

#include "local_ref.h"
#include "vt_terminal.h"

using vt::VtTerminal;

namespace {

// Undoes the cast at the end of start0. The handle is not checked, so it must be a nonzero one
// from there. close0 ends the program but leaves the object in place.
VtTerminal* terminal(jlong handle) { return reinterpret_cast<VtTerminal*>(handle); }

// A Java String's UTF-16 units; false (an exception pending) when it could not be had.
bool units(JNIEnv* env, jstring s, std::u16string& out) {
    // A null string gives false with no exception pending, so the calling native just returns
    // false.
    if (!s) return false;
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (!chars) return false;
    // GetStringChars promises no terminating zero, so the length must come from GetStringLength.
    out.assign(reinterpret_cast<const char16_t*>(chars), static_cast<std::size_t>(env->GetStringLength(s)));
    env->ReleaseStringChars(s, chars);
    return true;
}

// s must not be null. An empty result can mean failure as well as an empty string; only a pending
// exception tells them apart.
std::string utf8(JNIEnv* env, jstring s) {
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (!chars) return {};
    std::string out(chars);
    env->ReleaseStringUTFChars(s, chars);
    return out;
}

// ThrowNew only marks the exception as pending and native code runs on, so the caller must return
// right away. If the class is not found, FindClass's own exception stays pending.
void throwIo(JNIEnv* env, const std::string& message) {
    vel::LocalRef<jclass> io(env, env->FindClass("java/io/IOException"));
    if (io) env->ThrowNew(io.get(), message.c_str());
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_velnory_vt_VtTerminal_start0(JNIEnv* env, jclass, jobjectArray argv, jint rows,
                                                          jint cols, jint settleMs) {
    VtTerminal::Options o;
    o.rows = rows;
    o.cols = cols;
    o.settleMs = settleMs;
    for (jsize i = 0, n = env->GetArrayLength(argv); i < n; ++i) {
        vel::LocalRef<jstring> arg(env, static_cast<jstring>(env->GetObjectArrayElement(argv, i)));
        if (!arg) return 0;
        o.argv.push_back(utf8(env, arg.get()));
        // Checked for each argument, since hardly any JNI call is allowed while an exception is
        // pending.
        if (env->ExceptionCheck()) return 0;
    }
    std::string error;
    auto t = VtTerminal::start(o, error);
    if (!t) {
        throwIo(env, error);
        return 0;
    }
    // release gives up the unique_ptr's ownership, so from here the handle is what keeps track of
    // the object.
    return reinterpret_cast<jlong>(t.release());
}

JNIEXPORT jstring JNICALL Java_velnory_vt_VtTerminal_text0(JNIEnv* env, jclass, jlong h, jint row1, jint col1,
                                                           jint row2, jint col2) {
    std::u16string text;
    // Positions count from 1 and are clipped to the screen. With 24 rows, rows 20 to 30 give 20 to
    // 24, while 25 to 30 leave nothing and give null.
    if (!terminal(h)->text(row1, col1, row2, col2, text)) return nullptr;
    return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}

JNIEXPORT jintArray JNICALL Java_velnory_vt_VtTerminal_cursor0(JNIEnv* env, jclass, jlong h) {
    jint at[2];
    terminal(h)->cursor(at[0], at[1]);
    jintArray out = env->NewIntArray(2);
    if (out) env->SetIntArrayRegion(out, 0, 2, at);
    return out;
}

// Answers at once: true when the program runs, has read all its input, and neither output nor
// input has come for settleMs.
JNIEXPORT jboolean JNICALL Java_velnory_vt_VtTerminal_canInput0(JNIEnv*, jclass, jlong h) {
    return terminal(h)->canInput();
}

JNIEXPORT jboolean JNICALL Java_velnory_vt_VtTerminal_inputText0(JNIEnv* env, jclass, jlong h, jint row, jint col,
                                                                 jstring text, jboolean clearFirst) {
    std::u16string s;
    // Row and column both 0 skip the cursor check; otherwise the cursor must be exactly there.
    // Control characters in the text are refused before anything is sent.
    return units(env, text, s) && terminal(h)->inputText(row, col, s, clearFirst);
}

JNIEXPORT jboolean JNICALL Java_velnory_vt_VtTerminal_pressKeys0(JNIEnv* env, jclass, jlong h, jstring keys) {
    std::u16string s;
    return units(env, keys, s) && terminal(h)->pressKeys(s);
}

JNIEXPORT jboolean JNICALL Java_velnory_vt_VtTerminal_checkText0(JNIEnv* env, jclass, jlong h, jint row1, jint col1,
                                                                 jint row2, jint col2, jstring text) {
    std::u16string s;
    // Blocks until the text shows, the program ends or the time-out passes. Each row is searched
    // by itself, so a text running over two rows is not found.
    return units(env, text, s) && terminal(h)->checkText(row1, col1, row2, col2, s);
}

JNIEXPORT jboolean JNICALL Java_velnory_vt_VtTerminal_setTimeOut0(JNIEnv*, jclass, jlong h, jint ms) {
    // A value out of range gives false and leaves the old time-out in force.
    return terminal(h)->setTimeOut(ms);
}

JNIEXPORT jstring JNICALL Java_velnory_vt_VtTerminal_reset0(JNIEnv* env, jclass, jlong h) {
    std::string error;
    // Null means success here; a string is the reason for failure.
    if (terminal(h)->reset(error)) return nullptr;
    return env->NewStringUTF(error.c_str());
}

JNIEXPORT jlong JNICALL Java_velnory_vt_VtTerminal_awaitChange0(JNIEnv*, jclass, jlong h, jlong version,
                                                                jint timeoutMs) {
    // Returns the current version after a change or the time-out, so getting the same number back
    // means nothing changed. An outdated version returns at once.
    return static_cast<jlong>(terminal(h)->awaitChange(static_cast<uint64_t>(version), timeoutMs));
}

// Gives -1 once the program has ended.
JNIEXPORT jint JNICALL Java_velnory_vt_VtTerminal_pid0(JNIEnv*, jclass, jlong h) { return terminal(h)->pid(); }

JNIEXPORT jint JNICALL Java_velnory_vt_VtTerminal_exitStatus0(JNIEnv*, jclass, jlong h) {
    // This is the raw status from waitpid, not the exit code: exit code 3 comes as 3 << 8 = 768.
    // It is also 0 while the program runs.
    return terminal(h)->exitStatus();
}

// Can block: the program gets SIGHUP and a short grace, then SIGKILL, and the reader thread is
// joined. A later reset0 reports an error instead of restarting.
JNIEXPORT void JNICALL Java_velnory_vt_VtTerminal_close0(JNIEnv*, jclass, jlong h) { terminal(h)->close(); }

}  // extern "C"
