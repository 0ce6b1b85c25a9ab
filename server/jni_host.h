// The Host of a bound qorin.outsideinterface.TermInfoImp object, through JNI.
// Every call runs through the JNIEnv given to useEnv (the processor thread's)
// and deletes each local reference it makes before it returns; the String of
// the latest request text is kept (a global reference) for the same text again. A Java
// exception left by a host method is described and cleared, and the call
// answers as a failed one.
#pragma once

#include <jni.h>

#include <memory>
#include <string_view>

#include "host.h"
#include "wire.h"

namespace vel::server {

class JniHost final : public Host {
public:
    // Binds `object`: global references to it and to its class, and the ids
    // of the ten methods. A missing method is described and cleared and its
    // entry stays unset; its command then answers as a failed call. Null
    // when no memory could be had.
    static std::unique_ptr<JniHost> bind(JNIEnv* env, jobject object);

    // Releases the global references through the releasing thread's JNIEnv.
    ~JniHost() override;

    // The environment of the thread that will make the calls.
    void useEnv(JNIEnv* env) { env_ = env; }

    void getText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                 TextSink& sink) override;
    bool getCursor(std::int32_t a1, std::int32_t a2, std::int32_t position[2]) override;
    bool checkCursor(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4) override;
    bool canInput() override;
    bool inputText(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                   std::u16string_view text, bool flag) override;
    bool pressKeys(std::u16string_view keys) override;
    bool checkTextEx(std::int32_t a1, std::int32_t a2, std::int32_t a3, std::int32_t a4,
                     std::u16string_view text) override;
    bool checkText(std::u16string_view text) override;
    bool setTimeOut(std::int32_t value) override;
    bool resetTerm(std::u16string_view text, std::int32_t value) override;

private:
    JniHost() = default;
    jmethodID method(CommandCode code) const { return methods_[static_cast<int>(code)]; }
    jstring newString(std::u16string_view text);
    bool finishBoolean(jboolean result);
    // The Java string of the latest text, kept while the next text is the
    // same: clients send the same keys and awaited texts again and again,
    // and a String cannot change. Null for another text.
    jstring keptString(std::u16string_view text) const;
    void keep(std::u16string_view text, jstring s);
    // Calls `call(method, string)` with the Java string of `text`, made
    // (and kept) unless the latest one is of the same text.
    template <class Call>
    bool callWithString(CommandCode code, std::u16string_view text, Call call);

    JavaVM* vm_ = nullptr;
    JNIEnv* env_ = nullptr;
    jclass hostClass_ = nullptr;
    jobject host_ = nullptr;
    jmethodID methods_[kCommandCount] = {};
    jstring lastString_ = nullptr;  // a global reference: the String of lastText_
    char16_t lastText_[wire::kMaxTextUnits];
    std::size_t lastLength_ = 0;
};

// Describes and clears a pending Java exception; true when there was one.
bool clearJavaException(JNIEnv* env);

}  // namespace vel::server
