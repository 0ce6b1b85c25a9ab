// A Java String's UTF-16 units as a NUL-terminated velchar_t text, for the
// natives of VelTerm and Terminal.
#ifndef VELNORY_CLIENT_JAVA_TEXT_H
#define VELNORY_CLIENT_JAVA_TEXT_H

#include <jni.h>

#include <cstddef>
#include <memory>
#include <new>

#include "velnoryc.h"

namespace vel::client {

// The units with a NUL right after the last one, which JNI does not promise
// for GetStringChars. The String must not be null.
class JavaText {
public:
    JavaText(JNIEnv* env, jstring s) : env_(env), string_(s) {
        chars_ = env->GetStringChars(s, nullptr);
        if (!chars_) return;
        const auto length = static_cast<std::size_t>(env->GetStringLength(s));
        velchar_t* copy = small_;
        if (length >= sizeof small_ / sizeof small_[0]) {
            large_.reset(new (std::nothrow) velchar_t[length + 1]);
            copy = large_.get();
        }
        if (!copy) return;
        for (std::size_t i = 0; i < length; ++i) copy[i] = static_cast<velchar_t>(chars_[i]);
        copy[length] = velchar_t(0);
        units_ = copy;
    }
    ~JavaText() {
        if (chars_) env_->ReleaseStringChars(string_, chars_);
    }
    JavaText(const JavaText&) = delete;
    JavaText& operator=(const JavaText&) = delete;

    // Null when the characters could not be had.
    const velchar_t* units() const { return units_; }

private:
    JNIEnv* env_;
    jstring string_;
    const jchar* chars_ = nullptr;
    const velchar_t* units_ = nullptr;
    velchar_t small_[512];
    std::unique_ptr<velchar_t[]> large_;
};

}  // namespace vel::client

#endif
