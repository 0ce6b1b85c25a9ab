#include "jni_host.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "local_ref.h"

namespace vel::server {
namespace {

// The method table, in command-code order.
struct MethodRow {
    const char* name;
    const char* descriptor;
};
// Row i fills methods_[i], which method() reads by command code, so a row out of place calls the
// wrong Java method. The descriptor also fixes the arguments each call below must pass, which the
// compiler cannot check: (IIIILjava/lang/String;Z)Z takes four ints, a String and a boolean, in
// that order.
constexpr MethodRow kMethods[kCommandCount] = {
    {"getText", "(IIII)Ljava/lang/String;"},
    {"getCursor", "(II)[I"},
    {"checkCursor", "(IIII)Z"},
    {"canInput", "()Z"},
    {"inputText", "(IIIILjava/lang/String;Z)Z"},
    {"pressKeys", "(Ljava/lang/String;)Z"},
    {"checkTextEx", "(IIIILjava/lang/String;)Z"},
    {"checkText", "(Ljava/lang/String;)Z"},
    {"setTimeOut", "(I)Z"},
    {"resetTerm", "(Ljava/lang/String;I)Z"},
};

}  // namespace

// Needed after every JNI call that may throw, since most JNI functions must not be called while an
// exception is pending.
bool clearJavaException(JNIEnv* env) {
    if (!env->ExceptionCheck()) return false;
    env->ExceptionDescribe();  // prints it on the VM's error output and clears it
    return true;
}

std::unique_ptr<JniHost> JniHost::bind(JNIEnv* env, jobject object) {
    std::unique_ptr<JniHost> h(new (std::nothrow) JniHost);
    if (!h) return nullptr;
    env->GetJavaVM(&h->vm_);
    h->env_ = env;
    h->host_ = env->NewGlobalRef(object);
    // The class reference from GetObjectClass is local to this thread and call, so a global one is
    // made to outlast it.
    const LocalRef<jclass> local(env, env->GetObjectClass(object));
    h->hostClass_ = static_cast<jclass>(env->NewGlobalRef(local.get()));
    for (int i = 0; i < kCommandCount; ++i) {
        h->methods_[i] = env->GetMethodID(h->hostClass_, kMethods[i].name, kMethods[i].descriptor);
        // A failed lookup leaves NoSuchMethodError pending, which has to go before the next row is
        // looked up.
        if (clearJavaException(env)) h->methods_[i] = nullptr;
    }
    return h;
}

JniHost::~JniHost() {
    JNIEnv* env = nullptr;
    if (vm_ && vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK && env) {
        if (host_) env->DeleteGlobalRef(host_);
        if (hostClass_) env->DeleteGlobalRef(hostClass_);
        if (lastString_) env->DeleteGlobalRef(lastString_);
    }
}

jstring JniHost::newString(std::u16string_view text) {
    jstring s = env_->NewString(reinterpret_cast<const jchar*>(text.data()),
                                static_cast<jsize>(text.size()));
    if (!s) clearJavaException(env_);
    return s;
}

jstring JniHost::keptString(std::u16string_view text) const {
    return lastString_ && text == std::u16string_view(lastText_, lastLength_) ? lastString_ : nullptr;
}

void JniHost::keep(std::u16string_view text, jstring s) {
    if (lastString_) env_->DeleteGlobalRef(lastString_);
    lastString_ = nullptr;
    if (text.size() > std::size(lastText_)) return;
    lastString_ = static_cast<jstring>(env_->NewGlobalRef(s));
    if (!lastString_) return;  // no memory: kept next time
    std::copy(text.begin(), text.end(), lastText_);
    lastLength_ = text.size();
}

// After an exception the returned value means nothing, so the exception is tested first.
bool JniHost::finishBoolean(jboolean result) {
    if (clearJavaException(env_)) return false;
    return result != JNI_FALSE;
}

void JniHost::getText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                      TextSink& sink) {
    const jmethodID m = method(CommandCode::getText);
    if (!m) return;
    const LocalRef<jstring> s(env_, static_cast<jstring>(env_->CallObjectMethod(host_, m, a1, a2, a3, a4)));
    if (clearJavaException(env_) || !s) return;
    // Counted in UTF-16 units, not bytes; it goes along because the characters need not end in a
    // terminator.
    const jsize length = env_->GetStringLength(s.get());
    if (const jchar* chars = env_->GetStringChars(s.get(), nullptr)) {
        // The sink must be done with the characters when it returns, as they are released right
        // after.
        sink.text(reinterpret_cast<const char16_t*>(chars), static_cast<std::size_t>(length));
        env_->ReleaseStringChars(s.get(), chars);
    } else {
        clearJavaException(env_);
    }
}

bool JniHost::getCursor(std::int32_t a1, std::int32_t a2, std::int32_t position[2]) {
    const jmethodID m = method(CommandCode::getCursor);
    if (!m) return false;
    const LocalRef<jintArray> array(env_, static_cast<jintArray>(env_->CallObjectMethod(host_, m, a1, a2)));
    // The order matters: the length may be asked only of a non-null array with no exception
    // pending. An array of 1 or 3 elements gives false and leaves position untouched.
    if (clearJavaException(env_) || !array || env_->GetArrayLength(array.get()) != 2) return false;
    jint* elements = env_->GetIntArrayElements(array.get(), nullptr);
    if (!elements) {
        clearJavaException(env_);
        return false;
    }
    position[0] = elements[0];
    position[1] = elements[1];
    // JNI_ABORT frees a possible copy without writing it back.
    env_->ReleaseIntArrayElements(array.get(), elements, JNI_ABORT);  // nothing changed
    return true;
}

bool JniHost::checkCursor(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4) {
    const jmethodID m = method(CommandCode::checkCursor);
    if (!m) return false;
    return finishBoolean(env_->CallBooleanMethod(host_, m, a1, a2, a3, a4));
}

bool JniHost::canInput() {
    const jmethodID m = method(CommandCode::canInput);
    if (!m) return false;
    return finishBoolean(env_->CallBooleanMethod(host_, m));
}

template <class Call>
bool JniHost::callWithString(CommandCode code, std::u16string_view text, Call call) {
    const jmethodID m = method(code);
    if (!m) return false;
    if (const jstring kept = keptString(text)) return finishBoolean(call(m, kept));
    const LocalRef<jstring> s(env_, newString(text));
    if (!s) return false;
    keep(text, s.get());
    return finishBoolean(call(m, s.get()));
}

bool JniHost::inputText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                        std::u16string_view text, bool flag) {
    return callWithString(CommandCode::inputText, text, [&](jmethodID m, jstring s) {
        return env_->CallBooleanMethod(host_, m, a1, a2, a3, a4, s, flag ? JNI_TRUE : JNI_FALSE);
    });
}

bool JniHost::pressKeys(std::u16string_view keys) {
    return callWithString(CommandCode::pressKeys, keys, [&](jmethodID m, jstring s) {
        return env_->CallBooleanMethod(host_, m, s);
    });
}

bool JniHost::checkTextEx(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                          std::u16string_view text) {
    return callWithString(CommandCode::checkTextEx, text, [&](jmethodID m, jstring s) {
        return env_->CallBooleanMethod(host_, m, a1, a2, a3, a4, s);
    });
}

bool JniHost::checkText(std::u16string_view text) {
    return callWithString(CommandCode::checkText, text, [&](jmethodID m, jstring s) {
        return env_->CallBooleanMethod(host_, m, s);
    });
}

bool JniHost::setTimeOut(std::int32_t value) {
    const jmethodID m = method(CommandCode::setTimeOut);
    if (!m) return false;
    return finishBoolean(env_->CallBooleanMethod(host_, m, value));
}

// An empty text reaches Java as an empty String, not as null.
bool JniHost::resetTerm(std::u16string_view text, std::int32_t value) {
    return callWithString(CommandCode::resetTerm, text, [&](jmethodID m, jstring s) {
        return env_->CallBooleanMethod(host_, m, s, value);
    });
}

}  // namespace vel::server
