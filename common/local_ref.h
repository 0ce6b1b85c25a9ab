// A JNI local reference owned for one scope. A native thread that calls
// into Java in a loop (the processor) never returns to the VM, so every
// local reference it makes must be deleted by hand; this does it on every
// path out.
#pragma once

#include <jni.h>

namespace vel {

template <class T>
class LocalRef {
public:
    LocalRef(JNIEnv* env, T ref) : env_(env), ref_(ref) {}
    ~LocalRef() {
        if (ref_) env_->DeleteLocalRef(ref_);
    }
    LocalRef(const LocalRef&) = delete;
    LocalRef& operator=(const LocalRef&) = delete;

    T get() const { return ref_; }
    explicit operator bool() const { return ref_ != nullptr; }

private:
    JNIEnv* env_;
    T ref_;
};

}  // namespace vel
