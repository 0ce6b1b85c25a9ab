// The natives of velnory.Terminal: convert, call one vel_* function, convert
// back. A terminal travels as a Java long; the Java side keeps closed ones
// away and turns the statuses into exceptions, so nothing here throws except
// an OutOfMemoryError. Outputs go into the caller's Object[1] or int[2].
#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "java_text.h"
#include "local_ref.h"
#include "velnory.h"

namespace {

using vel::client::JavaText;

// The reverse of the cast in velOpen. Going through intptr_t fits the long to the pointer's width,
// and 0 becomes a null pointer; nothing is checked here.
VelTerminal* terminal(jlong t) { return reinterpret_cast<VelTerminal*>(static_cast<std::intptr_t>(t)); }

// Leaves an OutOfMemoryError, or whatever exception is already pending, for the Java side. A
// failed JNI call has often thrown already, and FindClass and ThrowNew must not be called while an
// exception is pending. Callers return at once with the result.
jint outOfMemory(JNIEnv* env) {
    if (!env->ExceptionCheck()) {
        const jclass c = env->FindClass("java/lang/OutOfMemoryError");
        // When even the class cannot be found, FindClass has left an exception of its own, so Java
        // still sees a failure.
        if (c) env->ThrowNew(c, "velnoryc: no memory for the answer");
    }
    return VEL_NO_MEMORY;  // not looked at: the exception is thrown first
}

// Calls `call(units)` with the String's units; nothing is sent when they
// could not be had.
template <class Call>
jint withText(JNIEnv* env, jstring s, Call call) {
    // A null String is answered by a status, without an exception, and before JavaText, which
    // needs a String.
    if (!s) return VEL_BAD_ARGUMENT;
    const JavaText text(env, s);
    if (!text.units()) return outOfMemory(env);
    // The units live in `text`, which goes when this returns, so `call` has to be done with them
    // by then.
    return call(text.units());
}

// A VelArea from the Java side's int[4], or none for null.
class Area {
public:
    // Copies the corners, so no Java array is held during a long wait. The array needs at least
    // four elements: GetIntArrayRegion throws for fewer. Null leaves given_ false, and get() then
    // passes a null pointer on.
    Area(JNIEnv* env, jintArray corners) {
        if (!corners) return;
        env->GetIntArrayRegion(corners, 0, 4, reinterpret_cast<jint*>(&area_));
        given_ = true;
    }
    const VelArea* get() const { return given_ ? &area_ : nullptr; }

private:
    // The four jints are written straight over the struct, in the order row, column, row, column;
    // this stops the build when the sizes no longer agree.
    static_assert(sizeof(VelArea) == 4 * sizeof(jint));
    VelArea area_{};
    bool given_ = false;
};

// The bytes of a Java byte[] that ends in a NUL (a file name in UTF-8).
class Bytes {
public:
    // A null array and a failed GetByteArrayElements both leave bytes_ null, so a caller to whom
    // null means something must test for it beforehand, as velSetTrace does.
    Bytes(JNIEnv* env, jbyteArray bytes) : env_(env), array_(bytes) {
        if (bytes) bytes_ = env->GetByteArrayElements(bytes, nullptr);
    }
    ~Bytes() {
        // The bytes are only read, so JNI_ABORT frees a possible copy without writing it back into
        // the Java array.
        if (bytes_) env_->ReleaseByteArrayElements(array_, bytes_, JNI_ABORT);
    }
    // A copy would release the same elements a second time.
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    const char* get() const { return reinterpret_cast<const char*>(bytes_); }

private:
    JNIEnv* env_;
    jbyteArray array_;
    jbyte* bytes_ = nullptr;
};

// A wait's test: the Java side's Look.test(String, int, int) for each look.
// An exception it throws ends the wait, and comes out when the native returns.
struct Look {
    // A JNIEnv belongs to one thread, so call() must run on the thread that entered the native.
    JNIEnv* env;
    jobject look;
    jmethodID test;

    // Matches the callback that vel_wait_until takes: `context` is the Look that velWaitUntil
    // built, and any answer but 0 ends the wait.
    static int call(const velchar_t* screen, int rows, int cols, void* context) {
        auto* l = static_cast<Look*>(context);
        JNIEnv* env = l->env;
        // With an exception pending, creating a String or calling a method is not allowed, so the
        // wait is ended first.
        if (env->ExceptionCheck()) return 1;
        // One String for the whole grid, without line ends: 24 rows of 80 make 1920 chars, and row
        // r starts at r * cols. It is held for this look only, so a long wait does not pile up
        // local references.
        const vel::LocalRef<jstring> units(env, env->NewString(reinterpret_cast<const jchar*>(screen), rows * cols));
        if (!units) return 1;
        const jboolean yes = env->CallBooleanMethod(l->look, l->test, units.get(), rows, cols);
        // After an exception the value of `yes` means nothing. Answering 1 ends the wait as if the
        // test had passed, but Java gets the exception and not the status.
        return env->ExceptionCheck() || yes ? 1 : 0;
    }
};

// A NUL-terminated UTF-8 text as a byte[]; null when memory ran out.
jbyteArray utf8(JNIEnv* env, const char* text) {
    // The NUL is not part of the byte[]; the Java side goes by the array's length.
    const auto length = static_cast<jsize>(std::strlen(text));
    const jbyteArray bytes = env->NewByteArray(length);
    if (bytes) env->SetByteArrayRegion(bytes, 0, length, reinterpret_cast<const jbyte*>(text));
    return bytes;
}

// Stores the local reference `value` in out[0].
jint put(JNIEnv* env, jobjectArray out, jobject value, jint status) {
    // Takes the reference over, so the caller must not use it afterwards. A null value counts as a
    // failed allocation, which lets callers pass the result of a New... call without testing it.
    const vel::LocalRef<jobject> held(env, value);
    if (!held) return outOfMemory(env);
    env->SetObjectArrayElement(out, 0, held.get());
    return status;
}

}  // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_velnory_Terminal_velOpen(JNIEnv* env, jclass, jstring address, jint port) {
    // A null address is left to vel_open to judge, since GetStringUTFChars must not be given one.
    if (!address) return static_cast<jlong>(reinterpret_cast<std::intptr_t>(vel_open(nullptr, port)));
    const char* chars = env->GetStringUTFChars(address, nullptr);
    if (!chars) return 0;  // an OutOfMemoryError is thrown
    VelTerminal* t = vel_open(chars, port);
    // Released only after vel_open has returned, and whether or not it gave a terminal.
    env->ReleaseStringUTFChars(address, chars);
    return static_cast<jlong>(reinterpret_cast<std::intptr_t>(t));
}

JNIEXPORT void JNICALL Java_velnory_Terminal_velClose(JNIEnv*, jclass, jlong t) { vel_close(terminal(t)); }

// Bytes and not a String, because NewStringUTF expects JNI's modified UTF-8, which differs from
// plain UTF-8 for characters beyond U+FFFF. The Java side decodes them.
JNIEXPORT jbyteArray JNICALL Java_velnory_Terminal_velError(JNIEnv* env, jclass, jlong t) {
    return utf8(env, vel_error(terminal(t)));
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velSetTimeouts(JNIEnv*, jclass, jlong t, jint connect_ms,
                                                            jint reply_ms) {
    return vel_set_timeouts(terminal(t), connect_ms, reply_ms);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velSetScreen(JNIEnv*, jclass, jlong t, jint rows, jint cols) {
    return vel_set_screen(terminal(t), rows, cols);
}

// The text's units go into the caller's char[] (or, longer, a new one in
// grown[0]) and its length into length[0]; the Java side makes the String.
JNIEXPORT jint JNICALL Java_velnory_Terminal_velReadText(JNIEnv* env, jclass, jlong t, jint r1, jint c1, jint r2,
                                                         jint c2, jcharArray room, jintArray length,
                                                         jobjectArray grown) {
    const velchar_t* units = nullptr;
    int n = 0;
    const VelArea area{r1, c1, r2, c2};
    const jint status = vel_read_area_text(terminal(t), &area, &units, &n);
    // A negative status is an error, and the caller's three arrays are then left as they were.
    if (status < 0) return status;
    // Equal sizes let the units be handed to JNI as jchars without converting them one by one.
    static_assert(sizeof(velchar_t) == sizeof(jchar));
    const auto* chars = reinterpret_cast<const jchar*>(units);
    const jint count = n;
    // Set in both cases below, since the caller's array may be longer than the text and cannot
    // tell where it ends.
    env->SetIntArrayRegion(length, 0, 1, &count);
    // With room for 2000 units, a text of 1900 goes into `room` and grown[0] is not touched; one
    // of 5000 gets a new array of exactly 5000. The caller tells the two apart by comparing the
    // length with its room.
    if (n <= env->GetArrayLength(room)) {
        env->SetCharArrayRegion(room, 0, n, chars);
        return status;
    }
    const jcharArray more = env->NewCharArray(n);
    if (more) env->SetCharArrayRegion(more, 0, n, chars);
    return put(env, grown, more, status);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velGetCursor(JNIEnv* env, jclass, jlong t, jintArray out) {
    int row = -1, col = -1;
    const VelStatus status = vel_get_cursor(terminal(t), &row, &col);
    const jint pair[2] = {row, col};
    // On an error `out` keeps what it held, so the status has to be looked at before the position.
    if (status >= 0) env->SetIntArrayRegion(out, 0, 2, pair);
    return status;
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velCheckCursor(JNIEnv*, jclass, jlong t, jint row, jint col,
                                                            jint third, jint fourth) {
    return vel_check_cursor(terminal(t), row, col, third, fourth);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velCanInput(JNIEnv*, jclass, jlong t) {
    return vel_can_input(terminal(t));
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velInputText(JNIEnv* env, jclass, jlong t, jint row, jint col,
                                                          jint third, jint fourth, jstring text, jboolean clear) {
    // A jboolean is turned into a plain 1 or 0 here, and a null text ends in withText before
    // anything reaches the terminal.
    return withText(env, text, [&](const velchar_t* units) {
        return vel_input_text(terminal(t), row, col, third, fourth, units, clear ? 1 : 0);
    });
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velPressKeys(JNIEnv* env, jclass, jlong t, jstring keys) {
    return withText(env, keys, [&](const velchar_t* units) { return vel_press_keys(terminal(t), units); });
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velCheckText(JNIEnv* env, jclass, jlong t, jstring text) {
    return withText(env, text, [&](const velchar_t* units) { return vel_check_text(terminal(t), units); });
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velCheckTextIn(JNIEnv* env, jclass, jlong t, jint r1, jint c1,
                                                            jint r2, jint c2, jstring text) {
    // The corners are passed on as they come. Unlike velWaitText, which takes a null int[], this
    // one has no way to say "no area".
    const VelArea area{r1, c1, r2, c2};
    return withText(env, text, [&](const velchar_t* units) { return vel_check_area_text(terminal(t), &area, units); });
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velSetHostTimeout(JNIEnv*, jclass, jlong t, jint value) {
    return vel_set_host_timeout(terminal(t), value);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velResetTerm(JNIEnv* env, jclass, jlong t, jstring text,
                                                          jint value) {
    return withText(env, text, [&](const velchar_t* units) { return vel_reset_term(terminal(t), units, value); });
}

// `capacity` is the screen's cells: a text starts at most once in each, so
// one request always has room for every place.
JNIEXPORT jint JNICALL Java_velnory_Terminal_velFindText(JNIEnv* env, jclass, jlong t, jstring text, jint capacity,
                                                         jobjectArray out) try {
    // The size is cast to an unsigned type, so `capacity` must be 0 or more. The try block around
    // the function turns a failed allocation into a Java exception, as no C++ exception may leave
    // a native.
    std::vector<VelPosition> room(static_cast<std::size_t>(capacity));
    int count = 0;
    const jint status = withText(env, text, [&](const velchar_t* units) {
        return vel_find_text(terminal(t), units, room.data(), capacity, &count);
    });
    if (status < 0) return status;
    // The count is held to the places there was room for, so the loop below stays inside `room`.
    count = std::min(count, capacity);
    std::vector<jint> flat;
    flat.reserve(2 * static_cast<std::size_t>(count));
    // Places become pairs in one int[]: (3, 10) and (5, 2) give 3, 10, 5, 2, so Java finds half as
    // many places as ints. No place at all gives an empty array, not null.
    for (int i = 0; i < count; ++i) flat.insert(flat.end(), {room[i].row, room[i].col});
    const jintArray places = env->NewIntArray(static_cast<jsize>(flat.size()));
    if (places) env->SetIntArrayRegion(places, 0, static_cast<jsize>(flat.size()), flat.data());
    return put(env, out, places, status);
} catch (const std::bad_alloc&) {
    return outOfMemory(env);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velWaitText(JNIEnv* env, jclass, jlong t, jstring text,
                                                         jintArray area, jint timeout_ms, jboolean until_gone) {
    // Outside the lambda, so that the area a.get() points to outlives the call.
    const Area a(env, area);
    return withText(env, text, [&](const velchar_t* units) {
        return vel_wait_text(terminal(t), units, a.get(), timeout_ms, until_gone ? 1 : 0);
    });
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velWaitInput(JNIEnv*, jclass, jlong t, jint timeout_ms) {
    return vel_wait_input(terminal(t), timeout_ms);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velWaitCursor(JNIEnv*, jclass, jlong t, jint row, jint col,
                                                           jint timeout_ms) {
    return vel_wait_cursor(terminal(t), row, col, timeout_ms);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velSnapshot(JNIEnv* env, jclass, jlong t, jint format,
                                                         jobjectArray out) {
    const char* text = nullptr;
    int length = 0;
    // The text comes with its length, so the copy below does not look for a NUL as utf8() does.
    const jint status = vel_read_snapshot(terminal(t), static_cast<VelFormat>(format), &text, &length);
    if (status < 0) return status;
    const jbyteArray utf8 = env->NewByteArray(length);
    if (utf8) env->SetByteArrayRegion(utf8, 0, length, reinterpret_cast<const jbyte*>(text));
    return put(env, out, utf8, status);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velSetTrace(JNIEnv* env, jclass, jlong t, jbyteArray path) {
    // Null is passed on as a value of its own. It must be sorted out here, because with Bytes it
    // would look like a failed conversion.
    if (!path) return vel_set_trace(terminal(t), nullptr);
    const Bytes name(env, path);
    if (!name.get()) return outOfMemory(env);
    return vel_set_trace(terminal(t), name.get());
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velSetTraceMask(JNIEnv*, jclass, jlong t, jboolean on) {
    return vel_set_trace_mask(terminal(t), on ? 1 : 0);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velTraceToHtml(JNIEnv* env, jclass, jbyteArray trace,
                                                            jbyteArray html) {
    // Both names stay held until the conversion is over; when one cannot be had, the destructors
    // still release the other.
    const Bytes from(env, trace), to(env, html);
    if (!from.get() || !to.get()) return outOfMemory(env);
    return vel_trace_to_html(from.get(), to.get());
}

JNIEXPORT jbyteArray JNICALL Java_velnory_Terminal_velPeer(JNIEnv* env, jclass, jlong t) {
    return utf8(env, vel_peer(terminal(t)));
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velWaitAny(JNIEnv* env, jclass, jlong t, jobjectArray texts,
                                                        jintArray area, jint timeout_ms, jintArray which) try {
    const Area a(env, area);
    const jsize count = env->GetArrayLength(texts);
    // Each String's local reference lives as long as its units are used.
    if (env->PushLocalFrame(count + 1) != 0) return outOfMemory(env);
    jint status = VEL_BAD_ARGUMENT;
    {
        // By pointer, because a JavaText can be neither copied nor moved and a short text lies
        // inside the object itself: its address must stay the same while the vector is filled.
        std::vector<std::unique_ptr<JavaText>> held;
        std::vector<const velchar_t*> units;
        held.reserve(static_cast<std::size_t>(count));
        for (jsize i = 0; i < count; ++i) {
            const auto s = static_cast<jstring>(env->GetObjectArrayElement(texts, i));
            held.push_back(std::make_unique<JavaText>(env, s));
            // Stopping early leaves `units` shorter than `count`. If the second of three texts
            // fails, one is listed, the sizes differ, and the terminal is not asked at all.
            if (!held.back()->units()) break;
            units.push_back(held.back()->units());
        }
        if (units.size() == static_cast<std::size_t>(count)) {
            // Stays -1 unless a text is found; for a status of 0 or more it is handed to Java even
            // then.
            int found = -1;
            status = vel_wait_any(terminal(t), units.data(), count, a.get(), timeout_ms, &found);
            if (status >= 0) env->SetIntArrayRegion(which, 0, 1, &found);
        } else {
            status = outOfMemory(env);
        }
    }
    // Must follow the inner block: the destructors there release the characters through the
    // Strings' local references, which this call frees.
    env->PopLocalFrame(nullptr);
    return status;
} catch (const std::bad_alloc&) {
    return outOfMemory(env);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velWaitSettled(JNIEnv*, jclass, jlong t, jint quiet_ms,
                                                            jint timeout_ms) {
    return vel_wait_settled(terminal(t), quiet_ms, timeout_ms);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velWaitAnswer(JNIEnv*, jclass, jlong t, jint quiet_ms,
                                                           jint timeout_ms) {
    return vel_wait_answer(terminal(t), quiet_ms, timeout_ms);
}

// The screen's rows as a String[] in out[0], its cursor in rowCol, its id in id[0].
JNIEXPORT jint JNICALL Java_velnory_Terminal_velReadScreen(JNIEnv* env, jclass, jlong t, jobjectArray out,
                                                           jintArray rowCol, jlongArray id) {
    const VelScreen* screen = nullptr;
    const jint status = vel_read_screen(terminal(t), &screen);
    // Any status but VEL_TRUE, not just an error, leaves the three output arrays unchanged.
    if (status != VEL_TRUE) return status;
    // Room for the class, the array and one row at a time.
    if (env->PushLocalFrame(4) != 0) return outOfMemory(env);
    const jclass stringClass = env->FindClass("java/lang/String");
    const jobjectArray rows = stringClass ? env->NewObjectArray(screen->rows, stringClass, nullptr) : nullptr;
    // Turns false at the first thing that cannot be created: the class, the array or a row. The
    // steps after it are then skipped, since an exception is pending.
    bool whole = rows != nullptr;
    for (int r = 0; whole && r < screen->rows; ++r) {
        // Each row has exactly screen->cols units, blanks at its end included, so a column is an
        // index into its String.
        const jstring row = env->NewString(reinterpret_cast<const jchar*>(screen->row[r]), screen->cols);
        whole = row != nullptr;
        if (whole) {
            env->SetObjectArrayElement(rows, r, row);
            // The array keeps the row alive. Without this a screen of 24 rows would need 24 more
            // references than the frame has room for.
            env->DeleteLocalRef(row);
        }
    }
    // Has to come before the frame is popped, which frees the local reference to `rows`; from here
    // on `out` keeps the array alive. A partly filled array is not handed out.
    if (whole) env->SetObjectArrayElement(out, 0, rows);
    env->PopLocalFrame(nullptr);
    // Popping the frame does not clear a pending exception, so outOfMemory finds it and leaves it.
    if (!whole) return outOfMemory(env);
    const jint at[2] = {screen->cursor.row, screen->cursor.col};
    env->SetIntArrayRegion(rowCol, 0, 2, at);
    const jlong seen = static_cast<jlong>(screen->id);
    env->SetLongArrayRegion(id, 0, 1, &seen);
    return VEL_TRUE;
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velWaitChange(JNIEnv*, jclass, jlong t, jint timeout_ms) {
    return vel_wait_change(terminal(t), timeout_ms);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velWaitUntil(JNIEnv* env, jclass, jlong t, jobject look,
                                                          jintArray area, jint timeout_ms) {
    const Area a(env, area);
    const vel::LocalRef<jclass> c(env, env->GetObjectClass(look));
    // The method is found by its exact name and signature: test, taking a String and two ints and
    // returning a boolean. A change on the Java side has to be made here too.
    Look l{env, look, c ? env->GetMethodID(c.get(), "test", "(Ljava/lang/String;II)Z") : nullptr};
    if (!l.test) return VEL_BAD_ARGUMENT;  // NoSuchMethodError is thrown
    // `l` lies on this function's stack and serves as the context, so it may be used only until
    // the wait returns.
    return vel_wait_until(terminal(t), Look::call, &l, a.get(), timeout_ms);
}

// ---- Screens by name, fields by label: names and paths come as UTF-8 byte[]s ending in a NUL.

JNIEXPORT jint JNICALL Java_velnory_Terminal_velLoadScreens(JNIEnv* env, jclass, jlong t, jbyteArray path) {
    const Bytes name(env, path);
    if (!name.get()) return outOfMemory(env);
    return vel_load_screens(terminal(t), name.get());
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velAddScreen(JNIEnv* env, jclass, jlong t, jbyteArray json) {
    const Bytes model(env, json);
    if (!model.get()) return outOfMemory(env);
    return vel_add_screen(terminal(t), model.get());
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velScreenName(JNIEnv* env, jclass, jlong t, jobjectArray out) {
    const char* name = nullptr;
    const jint status = vel_screen_name(terminal(t), &name);
    // Without VEL_TRUE there is no name to convert, and out[0] keeps its old value.
    if (status != VEL_TRUE) return status;
    return put(env, out, utf8(env, name), status);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velWaitScreen(JNIEnv* env, jclass, jlong t, jbyteArray name,
                                                           jint timeout_ms) {
    const Bytes screen(env, name);
    if (!screen.get()) return outOfMemory(env);
    return vel_wait_screen(terminal(t), screen.get(), timeout_ms);
}

// numbers gets row, col, length, secret, read_only; out[0] the field's text.
JNIEXPORT jint JNICALL Java_velnory_Terminal_velFindField(JNIEnv* env, jclass, jlong t, jbyteArray name,
                                                          jintArray numbers, jobjectArray out) {
    const Bytes field(env, name);
    if (!field.get()) return outOfMemory(env);
    // Zeroed first, so that no number handed to Java is left unset.
    VelField found{};
    const jint status = vel_find_field(terminal(t), field.get(), &found);
    if (status != VEL_TRUE) return status;
    // The Java side reads these by index, so the order is part of the agreement between the two.
    const jint values[5] = {found.row, found.col, found.length, found.secret, found.read_only};
    env->SetIntArrayRegion(numbers, 0, 5, values);
    // NewString wants a length and the field's text ends in a NUL, so the units are counted. An
    // empty field gives 0 and an empty String, not null.
    jsize length = 0;
    while (found.text[length]) ++length;
    return put(env, out, env->NewString(reinterpret_cast<const jchar*>(found.text), length), status);
}

JNIEXPORT jint JNICALL Java_velnory_Terminal_velWaitField(JNIEnv* env, jclass, jlong t, jbyteArray name,
                                                          jstring text, jint timeout_ms) {
    const Bytes field(env, name);
    if (!field.get()) return outOfMemory(env);
    // `field` is declared before the lambda and outlives it, so the name and the text are both
    // valid for the whole wait.
    return withText(env, text, [&](const velchar_t* units) {
        return vel_wait_field(terminal(t), field.get(), units, timeout_ms);
    });
}

// names: byte[]s, texts: Strings, as many of each.
JNIEXPORT jint JNICALL Java_velnory_Terminal_velFill(JNIEnv* env, jclass, jlong t, jobjectArray names,
                                                     jobjectArray texts) try {
    // Taken from `names` alone; `texts` has to have as many elements.
    const jsize count = env->GetArrayLength(names);
    // Two references for each field, a name and a text, and one to spare: 10 fields ask for 21.
    if (env->PushLocalFrame(2 * count + 1) != 0) return outOfMemory(env);
    // Stays so when a name or a text cannot be had, because vel_fill, which would replace it, is
    // then not called.
    jint status = VEL_NO_MEMORY;
    {
        // Pointers again, as neither class can be moved; the two lists below borrow from these
        // objects and go before them.
        std::vector<std::unique_ptr<Bytes>> heldNames;
        std::vector<std::unique_ptr<JavaText>> heldTexts;
        std::vector<const char*> nameList;
        std::vector<const velchar_t*> textList;
        for (jsize i = 0; i < count; ++i) {
            heldNames.push_back(std::make_unique<Bytes>(env, static_cast<jbyteArray>(env->GetObjectArrayElement(names, i))));
            heldTexts.push_back(std::make_unique<JavaText>(env, static_cast<jstring>(env->GetObjectArrayElement(texts, i))));
            if (!heldNames.back()->get() || !heldTexts.back()->units()) break;
            nameList.push_back(heldNames.back()->get());
            textList.push_back(heldTexts.back()->units());
        }
        // All or nothing at this stage: no field is filled unless every name and text was
        // converted.
        if (nameList.size() == static_cast<std::size_t>(count))
            status = vel_fill(terminal(t), nameList.data(), textList.data(), count);
    }
    // As in velWaitAny, the held objects are gone by now, so their references can be freed.
    env->PopLocalFrame(nullptr);
    // VEL_NO_MEMORY from a failed conversion and from vel_fill itself both reach Java as an
    // OutOfMemoryError; other statuses are returned as they are.
    return status == VEL_NO_MEMORY ? outOfMemory(env) : status;
} catch (const std::bad_alloc&) {
    return outOfMemory(env);
}

}  // extern "C"
